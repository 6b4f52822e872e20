/*
 * Turns reply statuses and phases into the JSON the pages read. status_text and phase_text map
 * each enum value to its wire text, the builders add members to ordered_json objects one at a time
 * so they keep that insertion order, and emit_phase and emit_progress pass the finished payloads
 * to platform.emit under the event names the header defines.
 */
#include "update_flow/update_replies.h"

namespace korvel::update_flow {

// Failed has no case of its own and shares the final return with any value outside the listed
// enumerators, so an unexpected status still yields "failed".
std::string_view status_text(ReplyStatus status) {
    switch (status) {
        case ReplyStatus::UpToDate: return "upToDate";
        case ReplyStatus::Available: return "available";
        case ReplyStatus::Ready: return "ready";
        case ReplyStatus::Installed: return "installed";
        case ReplyStatus::Offline: return "offline";
        case ReplyStatus::Unavailable: return "unavailable";
        case ReplyStatus::Rejected: return "rejected";
        case ReplyStatus::Current: return "current";
        case ReplyStatus::Restored: return "restored";
        case ReplyStatus::Dismissed: return "dismissed";
        case ReplyStatus::Cleared: return "cleared";
        case ReplyStatus::Failed: break;
    }
    return "failed";
}

// Same pattern as status_text: Rejected and any out-of-range value both give "rejected".
std::string_view phase_text(Phase phase) {
    switch (phase) {
        case Phase::Ready: return "ready";
        case Phase::Rejected: break;
    }
    return "rejected";
}

nlohmann::ordered_json status_reply(ReplyStatus status) {
    nlohmann::ordered_json reply = nlohmann::ordered_json::object();
    reply["status"] = status_text(status);
    return reply;
}

// Starting from status_reply puts "status" first, then "version" and "notes", which keeps the
// documented member order.
nlohmann::ordered_json versioned_reply(ReplyStatus status, const std::string& version, const std::string& notes) {
    nlohmann::ordered_json reply = status_reply(status);
    reply["version"] = version;
    reply["notes"] = notes;
    return reply;
}

nlohmann::ordered_json phase_notice(Phase phase, const std::string& version, const std::string& notes) {
    nlohmann::ordered_json notice = nlohmann::ordered_json::object();
    notice["phase"] = phase_text(phase);
    notice["version"] = version;
    notice["notes"] = notes;
    return notice;
}

void emit_phase(platform::Platform& platform, Phase phase, const std::string& version, const std::string& notes) {
    platform.emit(kPhaseEvent, phase_notice(phase, version, notes));
}

// A received count of 4096 with no total gives {"version": v, "received": 4096, "total": null}.
nlohmann::ordered_json progress_notice(const std::string& version, std::uint64_t received,
                                       std::optional<std::uint64_t> total) {
    nlohmann::ordered_json notice = nlohmann::ordered_json::object();
    notice["version"] = version;
    notice["received"] = received;
    // A missing total becomes JSON null rather than 0, so a page can tell an unknown size from an
    // empty one.
    notice["total"] = total ? nlohmann::ordered_json(*total) : nlohmann::ordered_json(nullptr);
    return notice;
}

void emit_progress(platform::Platform& platform, const std::string& version, std::uint64_t received,
                   std::optional<std::uint64_t> total) {
    platform.emit(kProgressEvent, progress_notice(version, received, total));
}

}  // namespace korvel::update_flow
