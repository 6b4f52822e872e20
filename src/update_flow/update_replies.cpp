#include "update_flow/update_replies.h"

namespace korvel::update_flow {

nlohmann::ordered_json status_reply(std::string_view status) {
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["status"] = status;
    return reply;
}

nlohmann::ordered_json versioned_reply(std::string_view status, const std::string& version, const std::string& notes) {
    nlohmann::ordered_json reply = status_reply(status);
    reply["version"] = version;
    reply["notes"] = notes;
    return reply;
}

nlohmann::ordered_json phase_notice(std::string_view phase, const std::string& version, const std::string& notes) {
    nlohmann::ordered_json notice = nlohmann::ordered_json::object();
    notice["phase"] = phase;
    notice["version"] = version;
    notice["notes"] = notes;
    return notice;
}

void emit_phase(platform::Platform& platform, std::string_view phase, const std::string& version,
                const std::string& notes) {
    platform.emit(kPhaseEvent, phase_notice(phase, version, notes));
}

nlohmann::ordered_json progress_notice(const std::string& version, std::uint64_t received,
                                       std::optional<std::uint64_t> total) {
    nlohmann::ordered_json notice = nlohmann::ordered_json::object();
    notice["version"] = version;
    notice["received"] = received;
    notice["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
    return notice;
}

void emit_progress(platform::Platform& platform, const std::string& version, std::uint64_t received,
                   std::optional<std::uint64_t> total) {
    platform.emit(kProgressEvent, progress_notice(version, received, total));
}

}  // namespace korvel::update_flow
