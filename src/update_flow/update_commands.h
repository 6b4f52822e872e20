// The three update commands as blocking operations. Each waits for its turn
// on the operation lock, does its network and disk work, and releases the
// lock before it returns its reply. The service runs them on worker threads.
#pragma once

#include "platform/platform.h"
#include "result/result.h"
#include "update_flow/fifo_lock.h"
#include "update_flow/pending_update.h"
#include "update_flow/restart_guard.h"
#include "update_flow/service_settings.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace korvel::update_flow {

inline constexpr const char* kCheckFailedMessage = "Could not check for updates.";

class UpdateCommands {
public:
    // `guard` keeps the previous application file over an installation and
    // watches the restart into the new version.
    UpdateCommands(platform::Platform& platform, PendingUpdate& state, ServiceSettings settings, RestartGuard& guard);

    // {"status": "upToDate" | "offline" | "unavailable"}, or "available" /
    // "ready" with version and notes; fails with kCheckFailedMessage when no
    // updater can be built. A release of a version that could not start
    // before (failed_updates.h) counts as none.
    Result<nlohmann::ordered_json> check_for_update(FifoLock::Ticket turn);
    // "ready" with version and notes, "rejected", "offline" or "failed".
    // Broadcasts "update-progress" while the package arrives, at most ten
    // times a second.
    nlohmann::ordered_json download_update(FifoLock::Ticket turn);
    // "installed" (a restart was requested), "rejected", "offline" or "failed".
    nlohmann::ordered_json install_update(FifoLock::Ticket turn);

    const ServiceSettings& settings() const { return settings_; }

private:
    platform::Platform& platform_;
    PendingUpdate& state_;
    ServiceSettings settings_;
    RestartGuard& guard_;
};

}  // namespace korvel::update_flow
