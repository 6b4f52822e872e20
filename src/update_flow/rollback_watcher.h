// The watcher of a restart into a new version: a small process split off the
// previous version just before it replaces itself with the new one, so it
// runs code that is known to work. Its part in the rollback protocol is step
// 3 of restart_watch.h: it waits for the watched process to report healthy;
// when that process ends first, or has not reported when its time, counted
// from the execution of the new version, is up, it claims the watch, ends the
// process, puts the previous file back with one rename, remembers the version
// as failed with a notice for the pages, and becomes the previous version
// (it executes the application file). It ends as soon as the new version has
// reported healthy, and nothing ever starts a second one for the same watch.
#pragma once

#include "update_flow/restart_watch.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace korvel::update_flow {

// The points of a return to the previous version, at which tests interrupt it.
enum class RollbackStep {
    Executed,      // the watched process executed the new version: its time begins
    Claimed,       // the watch record is under its rollback name
    ProcessEnded,  // the watched process has ended
    Restored,      // the previous file is back at the application file's path
    Recorded,      // the failed version is remembered; the record and the private directory are gone
};
using RollbackHook = std::function<void(RollbackStep)>;

// Everything the watcher needs, prepared before it is split off: after that
// it only makes system calls.
struct WatchPlan {
    WatchFiles files;
    std::filesystem::path target;
    std::filesystem::path backup;
    std::filesystem::path failed_updates_file;
    std::string failed_updates_text;        // the record with the failed version added
    std::vector<std::string> arguments;     // how the previous version is started (argv)
    std::chrono::milliseconds time_to_report{30000};
    std::chrono::milliseconds look_every{100};
    // How long an ended process is waited for after the kill.
    std::chrono::milliseconds time_to_end{10000};
    RollbackHook hook;
};

// The plan for `record` in `config_dir`, starting the previous version with `arguments`.
WatchPlan plan_watch(const std::filesystem::path& config_dir, const WatchRecord& record,
                     std::vector<std::string> arguments);

// Starts the watcher of the process `watched` (normally the caller, about to
// execute the new version): in a session of its own, no child of the caller,
// holding no descriptor of the caller's but the standard streams. Returns once
// it runs; false when it could not be started.
bool start_rollback_watcher(const WatchPlan& plan, pid_t watched);

}  // namespace korvel::update_flow
