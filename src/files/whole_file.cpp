/*
 * Opens a file without blocking and confirms through fstat that it is regular. It then reads the
 * file in 64 KiB pieces into a string or byte vector, refusing it as soon as its size passes the
 * limit. The four public readers differ only in content type and in whether a symbolic link as
 * last component is refused; the last one also passes each piece to a PieceReader. Every failure
 * is a Reachability failure from io_failure.
 */
#include "files/whole_file.h"

#include "files/io_failure.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::files {
namespace {

enum class Links { Follow, Refuse };

// The text carries the limit, e.g. "the file is larger than 4096 bytes".
Failure too_large(std::uint64_t max_bytes) {
    return io_failure("the file is larger than " + std::to_string(max_bytes) + " bytes");
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    // Closes the file on every return of read_into once the descriptor has been handed over.
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens `path` for reading. O_NONBLOCK keeps the open of a FIFO from waiting
// for a writer; it is cleared again once the file is known to be regular.
Result<int> open_regular_file(const std::filesystem::path& path, Links links) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (links == Links::Refuse ? O_NOFOLLOW : 0);
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // With O_NOFOLLOW, opening a symbolic link fails with ELOOP, which gets its own text here.
        if (errno == ELOOP && links == Links::Refuse) return io_failure("the file is a symbolic link");
        return io_failure(errno);
    }
    struct stat status{};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return io_failure(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return io_failure("not a regular file");
    }
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return io_failure(error);
    }
    return fd;
}

template <class Content>
Result<Content> read_into(const std::filesystem::path& path, std::uint64_t max_bytes, Links links,
                          const PieceReader& on_piece = {}) {
    auto opened = open_regular_file(path, links);
    if (!opened) return opened.failure();
    Descriptor file{*opened};

    struct stat status{};
    if (::fstat(file.fd, &status) != 0) return io_failure(errno);
    // Refused before any byte is read when the size already exceeds the limit.
    if (static_cast<std::uint64_t>(status.st_size) > max_bytes) return too_large(max_bytes);

    Content content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return io_failure(errno);
        if (got == 0) break;
        // Checked again for each piece because the file can grow after fstat, so content never
        // holds more than max_bytes.
        if (content.size() + static_cast<std::uint64_t>(got) > max_bytes) return too_large(max_bytes);
        content.insert(content.end(), buffer, buffer + got);
        // The piece reader sees each piece only after it is stored, so after a later failure it
        // has already seen the earlier pieces.
        if (on_piece) on_piece({reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got)});
    }
    return content;
}

}  // namespace

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    return read_into<std::string>(path, max_bytes, Links::Follow);
}

Result<std::vector<std::uint8_t>> read_whole_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes) {
    return read_into<std::vector<std::uint8_t>>(path, max_bytes, Links::Follow);
}

Result<std::string> read_own_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
    return read_into<std::string>(path, max_bytes, Links::Refuse);
}

Result<std::vector<std::uint8_t>> read_own_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes,
                                                     const PieceReader& on_piece) {
    return read_into<std::vector<std::uint8_t>>(path, max_bytes, Links::Refuse, on_piece);
}

}  // namespace korvel::files
