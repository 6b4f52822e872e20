// The versions that were installed but could not start, and the notice the
// version that was put back shows about it: "failed-updates.json" in the
// application configuration directory. Written by the watcher of a restart
// when it puts the previous version back; read by the update check (never
// offer such a version again) and by the pages (the notice).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::update_flow {

inline constexpr const char* kFailedUpdatesFileName = "failed-updates.json";

// The last return to a previous version.
struct RollbackNotice {
    std::string failed;    // the version that could not start, "0.3.0"
    std::string restored;  // the version that was put back, "0.2.0"

    friend bool operator==(const RollbackNotice&, const RollbackNotice&) = default;
};

struct FailedUpdates {
    std::vector<std::string> versions;
    std::optional<RollbackNotice> notice;

    friend bool operator==(const FailedUpdates&, const FailedUpdates&) = default;

    // Whether `version` is one of `versions` (updater::same_version: "v0.3.0"
    // names 0.3.0; 0.3.0-beta and 0.3.0 are two versions).
    bool contains(std::string_view version) const;

    // The record after a return from `failed` to `restored`: `failed` joins
    // the versions (once) and the notice names the two.
    FailedUpdates with_rollback(const std::string& failed, const std::string& restored) const;

    // The record once the user dismissed the notice: the versions stay.
    FailedUpdates without_notice() const;
    // The record once the user asked to try the notice's failed version
    // again: that version leaves `versions` (the next check offers it once
    // more; should it fail again, it is recorded again) and the notice goes.
    FailedUpdates retrying_noticed_version() const;
};

// {"versions": [...], "notice": {"failed": ..., "restored": ...}} (the notice
// null when there is none).
std::string failed_updates_text(const FailedUpdates& record);

// Reads that text; members of the wrong type are ignored, anything that is
// not such an object gives an empty record.
FailedUpdates parse_failed_updates(std::string_view text);

std::filesystem::path failed_updates_path(const std::filesystem::path& config_dir);

// The record in `config_dir`; empty when the file is missing, unreadable or
// another user's.
FailedUpdates read_failed_updates(const std::filesystem::path& config_dir);

// Replaces the record in `config_dir` durably; false when it could not.
bool write_failed_updates(const std::filesystem::path& config_dir, const FailedUpdates& record);

// The text of the notice that `running_version` shows, if it is the version
// that was put back: "Version {failed} could not start. Korvel Workspace went
// back to the version you had."
std::optional<RollbackNotice> notice_for(const FailedUpdates& record, std::string_view running_version);

}  // namespace korvel::update_flow
