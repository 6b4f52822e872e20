#include "update_flow/staging.h"

#include "json/strict_json.h"
#include "files/durable_file.h"

#include <cerrno>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace korvel::update_flow {
namespace {

updater::UpdaterError io_failure(const std::error_code& error) {
    return updater::UpdaterError(updater::FailureClass::Reachability, error.message());
}

}  // namespace

std::string meta_text(const Meta& meta) {
    auto quoted = [](const std::string& text) {
        return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    return "{\n  \"version\": " + quoted(meta.version) + ",\n  \"notes\": " + quoted(meta.notes) +
           ",\n  \"signature\": " + quoted(meta.signature) + "\n}";
}

std::optional<Meta> parse_meta(std::string_view text) {
    auto parsed = json::read_strict(text);
    if (!parsed) return std::nullopt;
    const auto& root = *parsed.value;
    if (root.is_array()) {
        if (root.size() != 3 || !root[0].is_string() || !root[1].is_string() || !root[2].is_string()) return std::nullopt;
        return Meta{root[0].get<std::string>(), root[1].get<std::string>(), root[2].get<std::string>()};
    }
    if (!root.is_object()) return std::nullopt;
    Meta meta;
    for (const auto* key : {"version", "notes", "signature"}) {
        auto member = root.find(key);
        if (member == root.end() || !member->is_string()) return std::nullopt;
    }
    meta.version = root["version"].get<std::string>();
    meta.notes = root["notes"].get<std::string>();
    meta.signature = root["signature"].get<std::string>();
    return meta;
}

std::filesystem::path staging_directory(const std::filesystem::path& config_dir) {
    return config_dir / kStagingDirectoryName;
}

void stage_package(const std::filesystem::path& directory, const Meta& meta, std::span<const std::uint8_t> package) {
    if (package.size() > kMaxStagedPackageBytes) {
        throw updater::UpdaterError(updater::FailureClass::Reachability, "update package is too large");
    }
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) throw io_failure(error);
    ::chmod(directory.c_str(), 0700);

    auto written = files::write_file_durably(directory / kPackageFileName, package, directory / kPartialPackageFileName);
    if (!written) throw updater::UpdaterError(written.failure());
    written = files::write_file_synced(directory / kMetaFileName, files::bytes_of(meta_text(meta)));
    if (!written) throw updater::UpdaterError(written.failure());
    files::sync_directory(directory);
}

void remove_staging_directory(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

}  // namespace korvel::update_flow
