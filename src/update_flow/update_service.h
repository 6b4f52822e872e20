// The application's update service: the commands `check_for_update`,
// `download_update` and `install_update` for the pages, the "update-phase" and
// "update-progress" events, the installation of a staged package at start-up,
// and the watch of the restart into an installed version (`confirm_start`,
// restart_guard.h).
//
// The application assembly creates one service with the platform, then
//   - calls register_commands() before the event loop starts;
//   - calls install_staged_update_at_startup() as the first step of the setup
//     hook, on the main thread; when it returns true a restart has been
//     requested and the hook must end at once (no menu, no window shown);
//   - calls start_restart_watch() just before the process executes the
//     application file again for a restart.
//
// Commands are answered from worker threads; the main thread only checks the
// arguments and queues the command, so it never waits for network or disk
// work. The commands run one at a time, in the order they were called.
// Destroying the service waits for commands that are still running.
#pragma once

#include "platform/platform.h"
#include "update_flow/failed_updates.h"
#include "update_flow/pending_update.h"
#include "update_flow/restart_guard.h"
#include "update_flow/service_settings.h"
#include "update_flow/update_commands.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace korvel::update_flow {

class UpdateService {
public:
    UpdateService(platform::Platform& platform, ServiceSettings settings);
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;
    ~UpdateService();

    // Registers the three update commands, `read_update_settings` and, for the
    // rollback notice, `confirm_start`, `dismiss_rollback_notice` and
    // `retry_failed_update`.
    //   read_update_settings: {"automaticUpdates": b} from update-settings.json,
    //     read afresh.
    //   confirm_start: {"status": "current"}, or {"status": "restored",
    //     "failedVersion": v} in a version that was put back after v could not
    //     start and whose notice was not dismissed; called from the workspace
    //     window it is the running version's report that it started well.
    //   dismiss_rollback_notice: drops the notice (the failed version stays
    //     blocked), so confirm_start answers "current"; {"status": "dismissed"}.
    //   retry_failed_update: unblocks the notice's failed version, so that the
    //     next check offers it once more, and drops the notice;
    //     {"status": "cleared", "version": v}, {"status": "current"} when no
    //     notice is shown, {"status": "failed"} when the record cannot be
    //     written.
    void register_commands();

    // Finishes a watched restart that a kill interrupted; then installs a
    // package that was staged but not installed in an earlier run, when it is
    // correctly signed and newer than the running version, and requests a
    // restart. Removes the staging directory whenever it exists. True when a
    // restart was requested. Never fails.
    bool install_staged_update_at_startup();

    // Starts the watcher of the restart into a version installed in this run
    // (none otherwise); `arguments` start the previous version again.
    void start_restart_watch(const std::vector<std::string>& arguments) { guard_.start_watcher(arguments); }

    // The file this version was started from, which a restart executes.
    const std::optional<std::filesystem::path>& application_file() const { return guard_.application_file(); }

    // The shared update state (for tests and diagnostics).
    PendingUpdate& state() { return state_; }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    // The notice the running version shows, if it was put back.
    std::optional<RollbackNotice> rollback_notice() const;

    // Runs `task` on a thread of its own.
    template <class Task>
    void run_on_worker(Task task);

    platform::Platform& platform_;
    PendingUpdate state_;
    RestartGuard guard_;
    UpdateCommands commands_;
    std::mutex workers_mutex_;
    std::list<Worker> workers_;
};

}  // namespace korvel::update_flow
