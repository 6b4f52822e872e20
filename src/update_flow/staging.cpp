/*
 * Owns the on-disk staging folder. stage_package writes the package and its metadata into a
 * directory that prepare_directory has checked for owner and mode. read_staged_folder reads the
 * folder back once into a StagedFolder, and remove_staging_directory deletes it by way of a
 * ".removing" sibling. meta_text and parse_meta give the metadata's text form both ways, and
 * record_replacement leaves a marker that the start-up installation compares with its target.
 */
#include "update_flow/staging.h"

#include "json/strict_json.h"
#include "files/durable_file.h"
#include "files/io_failure.h"
#include "files/whole_file.h"
#include "update_flow/record_size.h"

#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

using files::io_failure;

// Creates the staging directory (mode 0700, parents as needed) or takes the
// one that is there, but only when it is a directory of this user and not a
// link, and restricts it to its owner; a file system without Unix modes may
// refuse that, which is ignored. The checks and the restriction work on the
// opened directory itself, so nothing can be swapped in between.
Status prepare_directory(const std::filesystem::path& directory) {
    std::error_code error;
    // Only the parent chain is created with default modes; the staging directory itself is made by
    // the mkdir below with 0700.
    std::filesystem::create_directories(directory.parent_path(), error);
    if (error) return io_failure(error);
    // EEXIST is accepted because whatever already exists is vetted through the opened descriptor
    // below.
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return io_failure(errno);

    // O_NOFOLLOW makes a symbolic link fail with ELOOP and O_DIRECTORY makes a non-directory fail
    // with ENOTDIR; both become the one message below.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int open_error = errno;
        if (open_error == ELOOP || open_error == ENOTDIR) return io_failure("the staging directory is not a directory");
        return io_failure(open_error);
    }
    struct stat status{};
    // errno is captured now, before fchmod and close can overwrite it.
    const int failed = ::fstat(fd, &status) != 0 ? errno : 0;
    const bool foreign = failed == 0 && status.st_uid != ::geteuid();
    // The mask 07777 includes the setuid, setgid and sticky bits, so any of those also triggers
    // the reset to 0700; the result of fchmod is discarded.
    if (failed == 0 && !foreign && (status.st_mode & 07777) != 0700) (void)::fchmod(fd, 0700);
    ::close(fd);
    if (foreign) return io_failure("the staging directory belongs to another user");
    if (failed != 0) return io_failure(failed);
    return {};
}

}  // namespace

std::string meta_text(const Meta& meta) {
    auto quoted = [](const std::string& text) {
        // Each string becomes a JSON string literal; the replace handler substitutes invalid UTF-8
        // instead of throwing.
        return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    // Fixed key order and layout, readable by parse_meta's object form.
    return "{\n  \"version\": " + quoted(meta.version) + ",\n  \"notes\": " + quoted(meta.notes) +
           ",\n  \"signature\": " + quoted(meta.signature) + "\n}";
}

std::optional<Meta> parse_meta(std::string_view text) {
    auto parsed = json::read_strict(text);
    if (!parsed) return std::nullopt;
    const auto& root = *parsed.value;
    // The array form is positional, version then notes then signature, e.g. ["1.2.0", "", "c2ln"].
    if (root.is_array()) {
        if (root.size() != 3 || !root[0].is_string() || !root[1].is_string() || !root[2].is_string()) return std::nullopt;
        return Meta{root[0].get<std::string>(), root[1].get<std::string>(), root[2].get<std::string>()};
    }
    if (!root.is_object()) return std::nullopt;
    Meta meta;
    // All three members must be present as strings before any is copied, so a partial object
    // yields nothing rather than a half-filled Meta.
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

Status stage_package(const std::filesystem::path& directory, const Meta& meta, std::span<const std::uint8_t> package) {
    // The size check precedes any directory work, so an oversized package leaves the disk
    // untouched.
    if (package.size() > kMaxStagedPackageBytes) return io_failure("update package is too large");
    if (auto prepared = prepare_directory(directory); !prepared) return prepared;

    // The package goes to the partial name and is then renamed to package.bin, so package.bin is
    // either absent or complete.
    auto written = files::write_file_durably(directory / kPackageFileName, package, directory / kPartialPackageFileName);
    if (!written) return written;
    // The metadata follows the package, so this call's meta.json exists only once package.bin is
    // complete.
    written = files::write_file_synced(directory / kMetaFileName, files::bytes_of(meta_text(meta)));
    if (!written) return written;
    // Makes the new directory entries durable; its result is not checked.
    files::sync_directory(directory);
    return {};
}

namespace {

// The staging directory as the download leaves it: a directory of this user,
// not a link.
bool is_own_directory(const struct stat& status) { return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid(); }

// "meta.json" and "package.bin" when both are usable.
void read_package(const std::filesystem::path& directory, StagedFolder& folder) {
    auto text = files::read_own_file(directory / kMetaFileName, kMaxMetaBytes);
    auto meta = text ? parse_meta(*text) : std::nullopt;
    // Version and signature must be non-empty; notes may be empty.
    if (!meta || meta->version.empty() || meta->signature.empty()) return;
    auto package = files::read_own_file_bytes(directory / kPackageFileName, kMaxStagedPackageBytes);
    // An empty package is unusable too; folder then keeps both meta and package empty.
    if (!package || package->empty()) return;
    // Both fields are set together, only after every check passed.
    folder.meta = std::move(meta);
    folder.package = std::move(*package);
}

std::filesystem::path removal_path_of(const std::filesystem::path& directory) {
    // For "/cfg/pending-update" this gives "/cfg/pending-update.removing".
    return directory.parent_path() / (directory.filename().string() + ".removing");
}

}  // namespace

void remove_interrupted_removal(const std::filesystem::path& directory) {
    std::error_code ignored;
    // Errors are ignored, including the usual case of nothing to remove.
    std::filesystem::remove_all(removal_path_of(directory), ignored);
}

StagedFolder read_staged_folder(const std::filesystem::path& directory) {
    remove_interrupted_removal(directory);
    StagedFolder folder;
    struct stat status{};
    // lstat does not follow a link, so a link at this path is seen as the link itself; only a
    // failed lstat leaves present false.
    if (::lstat(directory.c_str(), &status) != 0) return folder;
    folder.present = true;
    // A link, a non-directory or another user's directory counts as present but is not read, so
    // the caller still removes it.
    if (!is_own_directory(status)) return folder;
    try {
        // The record is read before the package, so it is reported even when the package proves
        // unusable.
        if (auto recorded = files::read_own_file(directory / kReplacementRecordName, kMaxRecordBytes)) {
            folder.replacing = std::move(*recorded);
        }
        read_package(directory, folder);
    } catch (const std::exception&) {
        // Whatever the folder holds, the application starts: what cannot be
        // read (not even into memory) is an unusable package.
        folder.meta.reset();
        // replacing is left as read, so a record obtained before the exception still reaches the
        // caller.
        folder.package.clear();
    }
    return folder;
}

Status record_replacement(const std::filesystem::path& directory, const std::filesystem::path& target) {
    const std::string record = target.string();
    // The path is stored as plain text with no newline; apply_staged_package compares it with the
    // target's string exactly.
    return files::write_file_synced(directory / kReplacementRecordName, files::bytes_of(record));
}

void remove_staging_directory(const std::filesystem::path& directory) {
    remove_interrupted_removal(directory);
    const auto removing = removal_path_of(directory);
    std::error_code ignored;
    // The rename removes the staging name in one step; the slower recursive delete then works on
    // the renamed copy.
    if (::rename(directory.c_str(), removing.c_str()) == 0) {
        std::filesystem::remove_all(removing, ignored);
    } else {
        // When the rename fails, the directory is deleted in place.
        std::filesystem::remove_all(directory, ignored);
    }
}

}  // namespace korvel::update_flow
