#pragma once
// Serves the AppImage's image read-only through FUSE at a private mount point.

#include "appimage_file.h"

#include <optional>
#include <string>

namespace korvel::runtime {

// Mounts the image at `mountpoint` (an empty folder) and serves it from a
// process of its own, detached from the caller, that unmounts it and removes
// the folder once the calling process has ended or left the mount (see
// AppWatch). Returns once the image is mounted, or with what went wrong.
std::optional<std::string> start_image_server(const AppImageFile& appimage, const std::string& mountpoint);

// Takes the mount at `mountpoint` out of the file system tree at once; the
// kernel keeps it for whoever still has a file open in it and ends the
// session after them.
void detach_mount(const std::string& mountpoint);

}  // namespace korvel::runtime
