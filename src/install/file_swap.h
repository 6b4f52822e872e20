// The pieces of a crash-safe file replacement. The new content is written to
// a file beside its final place (same file system), given its permission bits
// and flushed to disk; only then is it renamed over the target, which is one
// atomic step. So at every instant the target path holds either the complete
// previous file or the complete new one, whatever happens to the process.
// Meanwhile the previous file is kept under a backup name as well.
#pragma once

#include "result/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <sys/types.h>

namespace korvel::install {

// The points of a replacement at which it can be observed (and, in tests,
// interrupted).
enum class SwapStep {
    BackupMade,       // the previous file is also reachable under the backup name
    ChunkWritten,     // one more piece of the new file was written
    NewFileComplete,  // the new file is written, has its permission bits and is on disk
    Replaced,         // the new file is at the target path
};
using StepHook = std::function<void(SwapStep)>;

enum class Backup {
    Kept,         // `backup` is a second name or a copy of the target
    CrossDevice,  // the two lie on different file systems (EXDEV); nothing made
};

// Makes `backup` a second name of the file at `target` (a hard link), or a copy
// of it where the file system refuses links. An existing `backup` is replaced.
// Fails (input/output) for any other error.
Result<Backup> keep_backup(const std::filesystem::path& target, const std::filesystem::path& backup);

// A new file being written; removed again unless it was moved into place.
class IncomingFile {
public:
    // Creates `path` afresh (a leftover of an interrupted run is removed first).
    // Fails (input/output) when it cannot.
    static Result<IncomingFile> create(std::filesystem::path path, StepHook hook);
    IncomingFile(IncomingFile&& other) noexcept;
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;
    IncomingFile& operator=(IncomingFile&&) = delete;
    ~IncomingFile();

    // Appends bytes. Fails (input/output), e.g. on a full disk.
    Status write(std::span<const std::uint8_t> bytes);
    // Sets the permission bits and flushes content and metadata to disk.
    Status finish(mode_t mode);
    // Renames the finished file over `target` and flushes the directory entry.
    Status move_to(const std::filesystem::path& target);

private:
    IncomingFile(std::filesystem::path path, StepHook hook) : path_(std::move(path)), hook_(std::move(hook)) {}

    std::filesystem::path path_;
    StepHook hook_;
    int fd_ = -1;
    bool moved_ = false;
};

// After a failed replacement: when the target path is missing (something
// removed it meanwhile), the backup is renamed back. False when the target is
// still missing afterwards.
bool restore_if_missing(const std::filesystem::path& target, const std::filesystem::path& backup);

}  // namespace korvel::install
