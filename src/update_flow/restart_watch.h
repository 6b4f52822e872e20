// A restart into a newly installed version, watched until that version
// reports healthy. Before the restart the previous application file is kept
// under a second name in a private directory on the same file system, and a
// watch record is written to the application configuration directory. Then
// exactly one of two things happens, decided by who renames the record first:
//   - the new version reports healthy: it claims the record, removes the kept
//     file and the record, and the watcher, seeing the record gone, ends;
//   - the watcher (rollback_watcher.h) sees the new version end, or not
//     report within its time: it claims the record and puts the kept file back.
// A claim that was interrupted (a kill, a power cut) is finished by the next
// start (finish_interrupted_watch).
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

    friend bool operator==(const WatchRecord&, const WatchRecord&) = default;
};

std::string watch_record_text(const WatchRecord& record);
// All four members as strings, the paths absolute; nothing otherwise.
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
// started well.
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
// record goes. A record that was never claimed and names another version
// than the running one belongs to a replacement that was interrupted before
// its restart: its kept file and the record go.
// Records are acted on only when their target is `application_file` and their
// backup lies in a private folder of ours (keep_and_arm's: owned by this
// user, mode 0700, no link); any other record is dropped untouched.
InterruptedWatch finish_interrupted_watch(const std::filesystem::path& config_dir, std::string_view running_version,
                                          const std::filesystem::path& application_file);

}  // namespace korvel::update_flow
