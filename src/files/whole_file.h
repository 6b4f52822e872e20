// Reading a file whole, within a size limit.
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

// The whole content of the file at `path`. Fails (input/output) when the file
// cannot be opened or read, or holds more than `max_bytes` bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes);
// Sees each piece of a file as it is read, so a reader can work on the bytes
// (hash them, say) in the same pass.
using PieceReader = std::function<void(std::span<const std::uint8_t>)>;

Result<std::vector<std::uint8_t>> read_whole_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                       const PieceReader& on_piece = {});

}  // namespace korvel::files
