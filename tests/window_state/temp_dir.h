// A fresh directory for one test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvel::window_state {

// The constructor makes a unique folder under the test framework's temporary directory. mkdtemp
// replaces XXXXXX in the buffer itself. The destructor removes the whole tree and passes an
// error_code, so a failed removal does not throw.
class TempDir {
public:
    TempDir() {
        std::string pattern = ::testing::TempDir() + "window_state_XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    // Streaming the file's buffer copies every byte as it is. If the file cannot be opened, the
    // result is an empty string.
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& file, const std::string& text) {
    // The temporary stream truncates any existing file and is closed at the end of the statement.
    std::ofstream(file, std::ios::binary) << text;
}

}  // namespace korvel::window_state
