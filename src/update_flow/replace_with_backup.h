// Replacing the application file with a staged executable at start-up.
#pragma once

#include "updater/install/file_swap.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace korvel::update_flow {

// Puts `content` at `target` with the target's permission bits. The previous
// file is kept as "{name}.previous" beside it ("app.previous" when the name
// is not UTF-8) until the new one is complete; the new file is written as a
// hidden file in the same directory, flushed to disk and renamed over the
// target in one step, so the target path never holds a partial file. The
// backup is removed after success. Throws UpdaterError (input/output); the
// target is unchanged then.
void replace_with_backup(const std::filesystem::path& target, std::span<const std::uint8_t> content,
                         const updater::install::StepHook& hook = {});

// The backup path of `target`.
std::filesystem::path backup_path_of(const std::filesystem::path& target);

// Removes what a replacement interrupted by a crash or a kill can leave beside
// `target` (its backup and a partly written new file), but only while `target`
// itself is a regular file: the swap is atomic, so it is then complete and the
// leftovers hold nothing that is still needed.
void remove_replacement_leftovers(const std::filesystem::path& target);

}  // namespace korvel::update_flow
