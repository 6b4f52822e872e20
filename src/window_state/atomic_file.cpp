/*
 * Replaces a file by writing a uniquely named sibling, flushing it, renaming it over the target
 * and then flushing the directory.
 */
#include "window_state/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace korvel::window_state {
namespace {

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may accept only part of the buffer; the loop sends the rest, and an interruption
        // by a signal is retried rather than treated as failure.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Makes the rename itself durable. A failure here does not undo the rename, so
// it is not reported.
void sync_directory(const std::filesystem::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& target, std::string_view contents) {
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;

    bool ok = write_all(fd, contents) && ::fsync(fd) == 0;
    // close runs even after a failed write so the descriptor is not left open, and its own error
    // also fails the save.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    const auto parent = target.parent_path();
    // A bare file name has an empty parent, so the current directory is synced instead.
    sync_directory(parent.empty() ? std::filesystem::path(".") : parent);
    return true;
}

}  // namespace korvel::window_state
