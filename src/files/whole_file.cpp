#include "files/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::files {
namespace {

Failure io_failure(int error_number) { return {FailureClass::Reachability, std::strerror(error_number)}; }

Failure too_large(std::uint64_t max_bytes) {
    return {FailureClass::Reachability, "the file is larger than " + std::to_string(max_bytes) + " bytes"};
}

template <class Content>
Result<Content> read_into(const std::filesystem::path& path, std::uint64_t max_bytes, const PieceReader& on_piece = {}) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return io_failure(errno);
    struct stat status{};
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        const int error = S_ISDIR(status.st_mode) ? EISDIR : errno;
        ::close(fd);
        return io_failure(error);
    }
    if (static_cast<std::uint64_t>(status.st_size) > max_bytes) {
        ::close(fd);
        return too_large(max_bytes);
    }

    Content content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return io_failure(error);
        }
        if (got == 0) break;
        if (content.size() + static_cast<std::uint64_t>(got) > max_bytes) {
            ::close(fd);
            return too_large(max_bytes);
        }
        content.insert(content.end(), buffer, buffer + got);
        if (on_piece) on_piece({reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got)});
    }
    ::close(fd);
    return content;
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    return read_into<std::string>(path, max_bytes);
}

Result<std::vector<std::uint8_t>> read_whole_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                       const PieceReader& on_piece) {
    return read_into<std::vector<std::uint8_t>>(path, max_bytes, on_piece);
}

}  // namespace korvel::files
