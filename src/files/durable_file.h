// Writing files so that a crash at any moment leaves either the old or the
// new content on disk, never a mixture or a truncated file.
#pragma once

#include "result/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace korvel::files {

// Writes `bytes` to a new file at `path` (mode 0600) and flushes the content
// to disk before returning. A file or symbolic link already at `path` is
// removed first and the new one is created exclusively: a planted link is
// never written through. Fails (input/output) at the first step that fails.
Status write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Writes `bytes` to `temporary`, flushes it to disk, renames it over `target`
// and flushes the directory entry. On failure `target` is untouched and
// `temporary` is removed. Both paths lie in the same, existing directory.
Status write_file_durably(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          const std::filesystem::path& temporary);

// The same with a temporary file of a fresh name beside `target`
// ("{target}.XXXXXX").
Status write_file_durably(const std::filesystem::path& target, std::string_view text);

// Flushes the entries of a directory (renames and new files) to disk; "" is
// the current directory. A failure is not reported: it cannot undo what was
// done in the directory.
void sync_directory(const std::filesystem::path& directory);

// The bytes of a text.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace korvel::files
