#pragma once
// Copies files out of the AppImage's image, for running without FUSE and for
// looking inside.

#include "appimage_file.h"

#include <optional>
#include <string>

namespace korvel::runtime {

// Writes the image's files below the existing folder `target`: all of them,
// or, with a `pattern` (shell wildcards matched against the path inside the
// image), those that match and the folders that lead to them. Returns what
// went wrong, if anything.
std::optional<std::string> extract_image(const AppImageFile& appimage, const std::string& target,
                                         const char* pattern = nullptr);

// Removes the folder `path` with everything in it.
void remove_tree(const std::string& path);

}  // namespace korvel::runtime
