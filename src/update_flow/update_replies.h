// The JSON that leaves the update service: command replies and the
// "update-phase" and "update-progress" events. Members keep the documented order.
#pragma once

#include "platform/platform.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::update_flow {

inline constexpr const char* kPhaseEvent = "update-phase";
// Sent while a package downloads, to the same pages as "update-phase".
inline constexpr const char* kProgressEvent = "update-progress";

// The `status` of a command reply.
enum class ReplyStatus {
    UpToDate, Available, Ready, Installed, Offline, Unavailable, Rejected, Failed,
    // confirm_start: this version runs as installed, or was put back after a newer one could not start.
    Current, Restored,
    // dismiss_rollback_notice and retry_failed_update.
    Dismissed, Cleared,
};

// The `phase` of an "update-phase" event.
enum class Phase { Ready, Rejected };

// Their texts as the pages read them ("upToDate", "ready", ...).
std::string_view status_text(ReplyStatus status);
std::string_view phase_text(Phase phase);

// {"status": status}
nlohmann::ordered_json status_reply(ReplyStatus status);
// {"status": status, "version": version, "notes": notes}
nlohmann::ordered_json versioned_reply(ReplyStatus status, const std::string& version, const std::string& notes);

// The payload of "update-phase" (`PhaseNotice`): {"phase", "version", "notes"}.
nlohmann::ordered_json phase_notice(Phase phase, const std::string& version, const std::string& notes);

// Broadcasts "update-phase" to every page; a failed delivery is ignored.
void emit_phase(platform::Platform& platform, Phase phase, const std::string& version, const std::string& notes);

// The payload of "update-progress": {"version", "received", "total"}, total
// null when the server did not announce the size.
nlohmann::ordered_json progress_notice(const std::string& version, std::uint64_t received,
                                       std::optional<std::uint64_t> total);

// Broadcasts "update-progress" to every page; a failed delivery is ignored.
void emit_progress(platform::Platform& platform, const std::string& version, std::uint64_t received,
                   std::optional<std::uint64_t> total);

}  // namespace korvel::update_flow
