// Replacing the application file with a new one while the previous file is
// kept as a backup: the one replacement that both the install command and
// the start-up installation use.
#pragma once

#include "install/file_swap.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <sys/types.h>

namespace korvel::install {

// Where a replacement keeps the previous file and writes the new one; both on
// the target's file system.
struct ReplacementFiles {
    std::filesystem::path backup;
    std::filesystem::path incoming;
};

// Writes the new content into the incoming file and gives the permission bits
// it asks for; `target_mode` is the target's (mode & 07777). The new file gets
// installed_mode() of them.
using ContentWriter = std::function<Result<mode_t>(IncomingFile& incoming, mode_t target_mode)>;

enum class ReplaceOutcome {
    Replaced,     // the new file is at the target path; the backup is removed
    CrossDevice,  // the backup cannot be a second name of the target (EXDEV); nothing touched
    TargetLost,   // writing failed and the target path stayed empty; the previous file is at the backup
};

// Makes `files.backup` a second name of `target`, writes the new file at
// `files.incoming` with `write`, flushes it and renames it over `target` in
// one step. When writing fails, the backup is renamed back if the target path
// went missing meanwhile, and removed when the target still holds it. Fails
// (input/output for the target and the backup; the writer's or the swap's
// failure, the target then holding the previous file).
Result<ReplaceOutcome> replace_file(const std::filesystem::path& target, const ReplacementFiles& files,
                            const ContentWriter& write, const StepHook& hook);

// The backup path of `target`: "{name}.previous" beside it ("app.previous"
// when the name is not UTF-8).
std::filesystem::path backup_path_of(const std::filesystem::path& target);
// Where replace_with_backup() writes the new file: ".{name}.incoming" beside
// `target`.
std::filesystem::path incoming_path_of(const std::filesystem::path& target);

// Puts `content` at `target` with the target's permission bits (as
// installed_mode() allows them), the backup and the new file beside it
// (".{name}.incoming"), so the target path never holds a partial file. A file
// already under either name is not the replacement's: it is kept, and the
// replacement fails (EEXIST), except a backup that is only a second name of
// the target (an earlier attempt's), which is removed. On failure the target
// is unchanged, and no backup of this attempt remains.
Status replace_with_backup(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                         const StepHook& hook = {});

// The failure of a replacement whose previous file could not be put back at
// the target path: it is left at `backup`.
Failure target_lost_failure(const std::filesystem::path& backup);

}  // namespace korvel::install
