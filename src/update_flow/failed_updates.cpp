#include "update_flow/failed_updates.h"

#include "files/whole_file.h"
#include "json/strict_json.h"
#include "update_flow/version_key.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace korvel::update_flow {
namespace {

// A record holds a handful of versions; anything larger is not ours.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;

std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

bool FailedUpdates::contains(std::string_view version) const {
    return std::any_of(versions.begin(), versions.end(),
                       [version](const std::string& failed) { return version_equal(failed, version); });
}

FailedUpdates FailedUpdates::with_rollback(const std::string& failed, const std::string& restored) const {
    FailedUpdates next = *this;
    if (!contains(failed)) next.versions.push_back(failed);
    next.notice = RollbackNotice{failed, restored};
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
    auto text = files::read_own_file(failed_updates_path(config_dir), kMaxRecordBytes);
    return text ? parse_failed_updates(*text) : FailedUpdates{};
}

std::optional<RollbackNotice> notice_for(const FailedUpdates& record, std::string_view running_version) {
    if (!record.notice || !version_equal(record.notice->restored, running_version)) return std::nullopt;
    return record.notice;
}

}  // namespace korvel::update_flow
