// Replacing a file so that a crash at any moment leaves either the old or the
// new content, never a mixture or a truncated file.
#pragma once

#include <filesystem>
#include <string_view>

namespace korvel::window_state {

// Writes `contents` to a new file beside `target`, flushes it to disk, then
// renames it over `target`. On failure `target` is untouched and the new file
// is removed. The directory must exist.
bool write_file_atomically(const std::filesystem::path& target, std::string_view contents);

}  // namespace korvel::window_state
