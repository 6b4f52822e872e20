// The AppImage inside a gzip-compressed tar package.
#pragma once

#include "updater/install/file_swap.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <sys/types.h>

namespace korvel::updater::install {

// The largest AppImage unpacked from an archive (512 MiB).
inline constexpr std::uint64_t kMaxUnpackedBytes = 536870912;

// True when the last component of `path` has the extension "AppImage" (exact
// spelling): the part after its last dot, where a name whose only dot is its
// first character has none. Trailing slashes are ignored.
bool has_appimage_extension(std::string_view path);

// Streams the content of the first regular-file entry whose path has the
// AppImage extension into `out` and gives that entry's permission bits
// (mode & 0777). Entries whose header cannot be read are skipped. Nothing when
// no entry qualifies. Throws UpdaterError when the entry is larger than
// kMaxUnpackedBytes or its data cannot be read, or when writing fails.
std::optional<mode_t> unpack_appimage_entry(std::span<const std::uint8_t> gzip_tar, IncomingFile& out);

}  // namespace korvel::updater::install
