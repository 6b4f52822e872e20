// Whole-file reads and durable whole-file writes for the update files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace korvel::update_flow {

// The whole content of a file; nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Writes `bytes` to `path` (created or truncated) and flushes the content to
// disk before returning.
std::error_code write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Flushes the entries of a directory (renames and new files) to disk.
void sync_directory(const std::filesystem::path& directory);

}  // namespace korvel::update_flow
