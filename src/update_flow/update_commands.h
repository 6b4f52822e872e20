// The three update commands as blocking operations. Each waits for its turn
// on the operation lock, does its network and disk work, and releases the
// lock before it returns its reply. The service runs them on worker threads.
#pragma once

#include "platform/platform.h"
#include "update_flow/fifo_lock.h"
#include "update_flow/pending_update.h"
#include "update_flow/service_settings.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace korvel::update_flow {

inline constexpr const char* kCheckFailedMessage = "Could not check for updates.";

// A reply, or the message of an invocation that failed.
struct CommandOutcome {
    std::optional<nlohmann::ordered_json> reply;
    std::string error;
};

class UpdateCommands {
public:
    UpdateCommands(platform::Platform& platform, PendingUpdate& state, ServiceSettings settings);

    // {"status": "upToDate" | "offline" | "unavailable"}, or "available" /
    // "ready" with version and notes; fails with kCheckFailedMessage when no
    // updater can be built.
    CommandOutcome check_for_update(FifoLock::Ticket turn);
    // "ready" with version and notes, "rejected", "offline" or "failed".
    // Broadcasts "update-progress" while the package arrives, at most ten
    // times a second.
    nlohmann::ordered_json download_update(FifoLock::Ticket turn);
    // "installed" (a restart was requested), "rejected", "offline" or "failed".
    nlohmann::ordered_json install_update(FifoLock::Ticket turn);

    const ServiceSettings& settings() const { return settings_; }

private:
    std::optional<std::vector<std::string>> endpoint_override() const;

    platform::Platform& platform_;
    PendingUpdate& state_;
    ServiceSettings settings_;
};

}  // namespace korvel::update_flow
