// The staging directory "pending-update": a downloaded, accepted package kept
// on disk until it is installed, now or at the next start. This module owns
// the folder: its files, writing them, the one read of them at start-up, and
// its removal.
#pragma once

#include "install/package_format.h"
#include "result/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::update_flow {

inline constexpr const char* kStagingDirectoryName = "pending-update";
inline constexpr const char* kPackageFileName = "package.bin";
inline constexpr const char* kPartialPackageFileName = "package.bin.partial";
inline constexpr const char* kMetaFileName = "meta.json";
// Written into the staging directory right before the application file is
// replaced; it holds that file's path. Found at a later start, naming the same
// file, it shows that the replacement was interrupted, so the backup and the
// partly written file beside the application are this updater's own.
inline constexpr const char* kReplacementRecordName = "replacing";

// The largest package that is staged.
inline constexpr std::uint64_t kMaxStagedPackageBytes = install::kMaxPackageBytes;
// The largest "meta.json" that is read: its notes come from a manifest of at
// most 4 MiB.
inline constexpr std::uint64_t kMaxMetaBytes = 8 * 1024 * 1024;

// The content of "meta.json".
struct Meta {
    std::string version;
    std::string notes;
    std::string signature;  // the offer's signature text, base64, unchanged

    friend bool operator==(const Meta&, const Meta&) = default;
};

// "{\n  \"version\": ...,\n  \"notes\": ...,\n  \"signature\": ...\n}" (no
// final newline).
std::string meta_text(const Meta& meta);

// Reads "meta.json": an object with `version`, `notes` and `signature` as
// strings (other members ignored, a repeated one refused), or an array of
// exactly three strings in that order. Nothing for anything else.
std::optional<Meta> parse_meta(std::string_view text);

// The staging directory inside the application configuration directory.
std::filesystem::path staging_directory(const std::filesystem::path& config_dir);

// Writes the package and its Meta to `directory`: refuses a package over
// kMaxStagedPackageBytes ("update package is too large", nothing written),
// creates the directory with its parents (mode 0700), or takes the existing
// one only when it is this user's directory and not a link (restricting it to
// 0700; a failure of that is ignored), writes "package.bin.partial",
// flushes it and renames it to "package.bin", then writes and flushes
// "meta.json". Both files are created anew, so a link planted under their
// names is replaced, never followed. Fails (input/output) at the first
// failing step.
Status stage_package(const std::filesystem::path& directory, const Meta& meta, std::span<const std::uint8_t> package);

// The staging directory as the start-up installation finds it, read once.
struct StagedFolder {
    // False when there is no staging directory (or its metadata cannot be
    // read): nothing was read, and nothing is to be removed.
    bool present = false;
    // The application file named by the replacement record, when the folder
    // is this user's directory and holds one.
    std::optional<std::string> replacing;
    // "meta.json" with a version and a signature, and "package.bin" of 1 byte
    // to kMaxStagedPackageBytes; nothing when either is unusable.
    std::optional<Meta> meta;
    std::vector<std::uint8_t> package;
};

// Reads the staging directory in one pass, after removing what an
// interrupted removal left: only a directory of this user that is not a link
// is read, and in it only regular files that are not links, within their
// size bounds (a FIFO is never waited on). Anything else leaves `replacing`
// and `meta` empty. Never throws.
StagedFolder read_staged_folder(const std::filesystem::path& directory);

// Writes the replacement record for `target` into `directory`, flushed to
// disk.
Status record_replacement(const std::filesystem::path& directory, const std::filesystem::path& target);

// Removes the staging directory with everything in it; failures are ignored.
// The directory is first renamed to "{name}.removing" beside it, so a process
// ended meanwhile leaves either the whole staging directory or none; such a
// leftover is removed by the next call, and by remove_interrupted_removal().
void remove_staging_directory(const std::filesystem::path& directory);
void remove_interrupted_removal(const std::filesystem::path& directory);

}  // namespace korvel::update_flow
