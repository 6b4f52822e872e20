// The files module owns whole-file reads, durable writes, the UTF-8 check and
// the one mapping from an error number to a failure (io_failure.h).
//
// Reading a file whole, within a size limit. Every read opens its file
// without blocking (a FIFO never holds the caller up) and takes only a
// regular file; the files the application keeps in its own folder are read
// without following a symbolic link as well, so a planted link or FIFO is
// refused with a clear failure instead of being followed or waited on.
#pragma once

#include "result/result.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace korvel::files {

// For a read that takes the file whatever its size.
inline constexpr std::uint64_t kAnySize = std::numeric_limits<std::uint64_t>::max();

// The whole content of the file at `path`, symbolic links followed (for paths
// a user names). Fails (input/output) when the file cannot be opened or read,
// is not a regular file, or holds more than `max_bytes` bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes);
Result<std::vector<std::uint8_t>> read_whole_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes);

// Sees each piece of a file as it is read, so a reader can work on the bytes
// (hash them, say) in the same pass.
using PieceReader = std::function<void(std::span<const std::uint8_t>)>;

// The same for a file of the application's own folder: fails as well when the
// last component of `path` is a symbolic link.
Result<std::string> read_own_file(const std::filesystem::path& path, std::uint64_t max_bytes);
Result<std::vector<std::uint8_t>> read_own_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                     const PieceReader& on_piece = {});

}  // namespace korvel::files
