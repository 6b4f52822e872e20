/*
 * Keeps the record of versions that failed to start, together with the pending rollback notice, in
 * three forms: value transformations, a JSON text and a file in the configuration directory. Each
 * FailedUpdates method returns a modified copy, so a caller reads the record, derives the next one
 * and writes it back with write_failed_updates. Parsing never fails: it keeps what is well typed
 * and drops the rest. Reading gives an empty record for a file the effective user does not own.
 */
#include "update_flow/failed_updates.h"

#include "files/durable_file.h"
#include "files/whole_file.h"
#include "json/strict_json.h"
#include "update_flow/record_size.h"
#include "updater/version_rule.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

namespace korvel::update_flow {
namespace {

// Absent and non-string members both give nullopt, so the notice is kept only when both of its
// strings are present.
std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

bool FailedUpdates::contains(std::string_view version) const {
    return std::any_of(versions.begin(), versions.end(),
                       [version](const std::string& failed) { return updater::same_version(failed, version); });
}

FailedUpdates FailedUpdates::with_rollback(const std::string& failed, const std::string& restored) const {
    FailedUpdates next = *this;
    // Versions are matched with same_version, so a rollback from "v0.3.0" after one from "0.3.0"
    // adds nothing to the list. The notice is replaced either way.
    if (!contains(failed)) next.versions.push_back(failed);
    next.notice = RollbackNotice{failed, restored};
    return next;
}

FailedUpdates FailedUpdates::without_notice() const {
    FailedUpdates next = *this;
    next.notice.reset();
    return next;
}

FailedUpdates FailedUpdates::retrying_noticed_version() const {
    FailedUpdates next = without_notice();
    if (notice) {
        // The test uses this record's notice, since `next` has already lost it. Every entry naming
        // that version is removed, not only the first.
        std::erase_if(next.versions,
                      [&](const std::string& failed) { return updater::same_version(failed, notice->failed); });
    }
    return next;
}

std::string failed_updates_text(const FailedUpdates& record) {
    nlohmann::ordered_json root;
    root["versions"] = record.versions;
    if (record.notice) {
        root["notice"] = {{"failed", record.notice->failed}, {"restored", record.notice->restored}};
    } else {
        root["notice"] = nullptr;
    }
    // ordered_json keeps "versions" before "notice", and the dump is indented by two spaces.
    return root.dump(2);
}

FailedUpdates parse_failed_updates(std::string_view text) {
    auto read = json::read_strict(text);
    if (!read || !read.value->is_object()) return {};
    const nlohmann::json& root = *read.value;
    FailedUpdates record;
    if (auto versions = root.find("versions"); versions != root.end() && versions->is_array()) {
        for (const auto& version : *versions)
            if (version.is_string()) record.versions.push_back(version.get<std::string>());
    }
    if (auto notice = root.find("notice"); notice != root.end() && notice->is_object()) {
        auto failed = string_member(*notice, "failed");
        auto restored = string_member(*notice, "restored");
        if (failed && restored) record.notice = RollbackNotice{*failed, *restored};
    }
    return record;
}

std::filesystem::path failed_updates_path(const std::filesystem::path& config_dir) {
    return config_dir / kFailedUpdatesFileName;
}

FailedUpdates read_failed_updates(const std::filesystem::path& config_dir) {
    const auto path = failed_updates_path(config_dir);
    // Another user's file is not this application's record.
    struct stat status{};
    // lstat examines the entry itself, so a symbolic link is judged by its own owner rather than
    // by its target's.
    if (::lstat(path.c_str(), &status) != 0 || status.st_uid != ::geteuid()) return {};
    auto text = files::read_own_file(path, kMaxRecordBytes);
    return text ? parse_failed_updates(*text) : FailedUpdates{};
}

bool write_failed_updates(const std::filesystem::path& config_dir, const FailedUpdates& record) {
    return static_cast<bool>(files::write_file_durably(failed_updates_path(config_dir), failed_updates_text(record)));
}

std::optional<RollbackNotice> notice_for(const FailedUpdates& record, std::string_view running_version) {
    // The notice is shown only by the restored version. Once another version runs, nothing is
    // shown, although the notice stays in the record.
    if (!record.notice || !updater::same_version(record.notice->restored, running_version)) return std::nullopt;
    return record.notice;
}

}  // namespace korvel::update_flow
