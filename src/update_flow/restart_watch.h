// The rollback: a restart into a newly installed version, watched until that
// version reports that it started well, and the return to the previous
// version when it does not. This module owns every record of it; the update
// service (restart_guard.h), the watcher (rollback_watcher.h) and the pages'
// `confirm_start` reach the records only through it.
//
// Records, all in the application configuration directory:
//   update-watch.json           the armed watch: the version installed, the
//                               version it replaced, the application file,
//                               the kept previous file, and the process that
//                               restarts into the new version (boot, process
//                               id, start time; an execution keeps them)
//   update-watch.healthy.json   the same record, claimed by the new version
//   update-watch.rollback.json  the same record, claimed for the rollback
//   failed-updates.json         the versions that could not start and the
//                               notice for the version that was put back
//                               (failed_updates.h)
// plus the kept previous file, a second name of the application file in a
// private folder (mode 0700, ours) "korvel-previous-app-*" of a scratch
// parent on the application file's file system.
//
// Who writes which, in this order:
//   1. The installation, after the package passed every check and right
//      before it replaces the application file: makes the private folder,
//      writes update-watch.json durably, then gives the application file its
//      second name there (keep_and_arm). A failed replacement removes both
//      again (disarm).
//   2. The installing process, just before it executes the new version:
//      splits off the watcher, which runs the previous version's code.
//   3. Exactly one claim follows, by an atomic rename of update-watch.json:
//      - the new version, once its workspace page answered, and only in the
//        process the record names (a second start or another copy of the
//        application never claims or removes it): renames it to the healthy
//        name, removes the kept file and then the claim (report_healthy);
//      - the watcher, when the watched process ends, or has not claimed
//        within its time counted from the moment the new version was
//        executed: renames it to the rollback name, ends the process, renames
//        the kept file back over the application file, adds the version to
//        failed-updates.json (a fresh file renamed into place), removes the
//        claim and executes the previous version. When the kept file cannot
//        be put back, the claim stays for the next start.
//   4. Every start finishes what a kill interrupted (finish_interrupted_watch):
//      a healthy claim is completed; a rollback claim is completed and the
//      previous version restarted; an armed record for another version than
//      the running one is undone; an armed record whose watched process is
//      gone with nobody to claim it is rolled back.
// Records are read only when they are plain files of this user, not links,
// and act only on the application file the running version was started
// from and on a kept file in a private folder of ours; anything else is left
// alone, never removed or followed.
#pragma once

#include "install/install_environment.h"
#include "result/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::update_flow {

inline constexpr const char* kWatchFileName = "update-watch.json";
inline constexpr const char* kHealthyClaimFileName = "update-watch.healthy.json";
inline constexpr const char* kRollbackClaimFileName = "update-watch.rollback.json";

struct WatchRecord {
    std::string version;              // the version being watched
    std::string previous_version;     // the version it replaced
    std::filesystem::path target;     // the application file
    std::filesystem::path backup;     // the previous file, in a private directory of its own
    // The process that executes the new version (this_process()); empty in a
    // record of an earlier version of the application, which any process of
    // the watched version may claim.
    std::string process;

    friend bool operator==(const WatchRecord&, const WatchRecord&) = default;
};

// This process as a watch names it: "{boot id}/{process id}/{start time}",
// which neither a later process with the same id nor another start shares.
// Empty when /proc does not tell.
std::string this_process();

std::string watch_record_text(const WatchRecord& record);
// The four members as strings, the paths absolute, and `process` a string
// when present; nothing otherwise.
std::optional<WatchRecord> parse_watch_record(std::string_view text);

// The record's three names in a configuration directory.
struct WatchFiles {
    std::filesystem::path armed;
    std::filesystem::path healthy;
    std::filesystem::path rollback;

    static WatchFiles in(const std::filesystem::path& config_dir);
};

// Gives the file at `target` a second name in a fresh directory (mode 0700)
// on its file system, under the first of install::scratch_parents() that
// serves. Nothing when no such place exists (the file cannot be kept).
std::optional<std::filesystem::path> keep_previous_file(const std::filesystem::path& target,
                                                        const install::InstallEnvironment& environment);

// Before `target` is replaced by `version`: makes the private directory,
// writes the record naming the previous file's place in it (durably), then
// keeps the previous file there. In that order, a kill at any point leaves
// either nothing or a record that the next start finishes. Nothing when a
// step fails; what was made is removed again.
std::optional<WatchRecord> keep_and_arm(const std::filesystem::path& config_dir, const std::filesystem::path& target,
                                        const std::string& version, const std::string& running_version,
                                        const install::InstallEnvironment& environment);

// After a failed replacement: the kept file and the record go.
void disarm(const std::filesystem::path& config_dir, const WatchRecord& record);

// Removes a kept file and its private directory.
void discard_previous_file(const std::filesystem::path& backup);

// Writes the record under its armed name, durably.
Status arm_watch(const std::filesystem::path& config_dir, const WatchRecord& record);

enum class HealthReport {
    NotWatched,  // no record for the running version: nothing to do
    Confirmed,   // the record was claimed; the kept file and the record are gone
    TooLate,     // the watcher claimed it first and is putting the previous file back
};

// The running version, started from `application_file`, reports that it
// started well. Only the process that the record names claims it.
HealthReport report_healthy(const std::filesystem::path& config_dir, std::string_view running_version,
                            const std::filesystem::path& application_file);

enum class InterruptedWatch {
    None,                // nothing was left
    Finished,            // a claim was finished; carry on
    RestartIntoRestored, // the previous file was put back under the running one: start it
};

// Finishes a claim that a kill interrupted: after a healthy claim the kept
// file and the record go; after a rollback claim the kept file is put back
// (when it is still there), the version is remembered as failed and the
// record goes (it stays when the kept file cannot be put back). A record
// that was never claimed and names another version than the running one
// belongs to a replacement that was interrupted before its restart: its kept
// file and the record go. A record of the running version whose watched
// process is gone is claimed and rolled back, as its watcher would have.
// Records are acted on only when their target is `application_file` and their
// backup lies in a private folder of ours (keep_and_arm's: owned by this
// user, mode 0700, no link); any other record is left untouched.
InterruptedWatch finish_interrupted_watch(const std::filesystem::path& config_dir, std::string_view running_version,
                                          const std::filesystem::path& application_file);

}  // namespace korvel::update_flow
