// For tests of readers that must never wait on a FIFO: a reader that does
// wait is released, so that the test can report it instead of hanging.
#pragma once

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace korvel::testing {

// Opens the writing end of the FIFO at `path` and closes it again: a reader
// blocked in opening it returns and then reads the end of the file.
inline void release_fifo_reader(const std::filesystem::path& path) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
}

}  // namespace korvel::testing
