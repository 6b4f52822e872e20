// A fresh private directory for one test, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace korvel::testing {

class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // Writes `content` to a file in the directory and returns its path.
    std::filesystem::path write(const std::string& name, std::string_view content) const;

private:
    std::filesystem::path path_;
};

// Reads a whole file.
std::string read_file(const std::filesystem::path& path);

}  // namespace korvel::testing
