// A fresh directory under /tmp for one test, removed with its content after.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace korvel::testing {

// Creates a unique directory from a mkdtemp pattern and removes the whole tree on destruction.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the buffer then holds the created directory's
        // path.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Not copyable, so exactly one object owns and removes the directory.
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    ~TempDirectory() {
        // Removal errors are swallowed, so a failed cleanup never throws from the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, const std::string& content, mode_t mode = 0644) {
    // Truncates any old content; chmod after the write sets exact bits regardless of the umask.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline mode_t mode_of(const std::filesystem::path& path) {
    struct stat status{};
    ::stat(path.c_str(), &status);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type; a failed stat
    // leaves the struct zeroed, giving 0.
    return status.st_mode & 07777;
}

}  // namespace korvel::testing
