/*
 * Reads a whole file through an ifstream and writes one through POSIX calls that fsync before
 * reporting success. sync_directory makes changes to a directory's entries durable as well.
 */
#include "update_flow/whole_file.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace korvel::update_flow {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Reaching end of file sets failbit and eofbit, which are normal here; only badbit marks a
    // read error.
    std::string content{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) return std::nullopt;
    return content;
}

std::error_code write_file_synced(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    // The 0600 mode applies only when the file is created; a truncated existing file keeps its
    // permissions.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return {errno, std::generic_category()};
    std::error_code error;
    // A partial write advances the span and loops again. EINTR retries without advancing, and any
    // other error stops the loop.
    while (!bytes.empty() && !error) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno != EINTR) error = {errno, std::generic_category()};
            continue;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    if (!error && ::fsync(fd) != 0) error = {errno, std::generic_category()};
    // close always runs. Its error is reported only when no earlier step failed, so the first
    // error is the one returned.
    if (::close(fd) != 0 && !error) error = {errno, std::generic_category()};
    return error;
}

void sync_directory(const std::filesystem::path& directory) {
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Failures are ignored at every step: a directory that cannot be opened, and a failed fsync,
    // both return silently.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace korvel::update_flow
