#include "files/durable_file.h"

#include "files/io_failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace korvel::files {
namespace {

// Writes everything to `fd`, flushes it and closes it.
Status write_sync_close(int fd, std::span<const std::uint8_t> bytes) {
    int error = 0;
    while (!bytes.empty() && error == 0) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) return io_failure(error);
    return {};
}

// Renames the flushed `temporary` over `target` and flushes the directory.
Status move_into_place(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return io_failure(error);
    }
    sync_directory(target.parent_path());
    return {};
}

}  // namespace

Status write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // Whatever is at `path` (a stale file, or a link planted to have the write
    // land elsewhere) is removed, and the file is created anew exclusively,
    // so no link is ever followed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return io_failure(errno);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return io_failure(errno);
    return write_sync_close(fd, bytes);
}

Status write_file_durably(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          const std::filesystem::path& temporary) {
    if (auto written = write_file_synced(temporary, bytes); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    return move_into_place(temporary, target);
}

Status write_file_durably(const std::filesystem::path& target, std::string_view text) {
    std::string temporary = target.string() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return io_failure(errno);
    if (auto written = write_sync_close(fd, bytes_of(text)); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    return move_into_place(temporary, target);
}

void sync_directory(const std::filesystem::path& directory) {
    const std::filesystem::path path = directory.empty() ? std::filesystem::path(".") : directory;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace korvel::files
