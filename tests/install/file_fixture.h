// Files with permission bits, for tests of code that must keep them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace korvel::testing {

inline void write_file(const std::filesystem::path& path, const std::string& content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
}

inline mode_t mode_of(const std::filesystem::path& path) {
    struct stat status{};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

}  // namespace korvel::testing
