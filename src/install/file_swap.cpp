#include "install/file_swap.h"

#include "files/durable_file.h"
#include "install/io_error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::install {
namespace {

// Written in pieces so that a full disk is noticed early and the write can be
// observed piece by piece.
constexpr std::size_t kWritePiece = 1 << 20;

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::error_code keep_backup(const std::filesystem::path& target, const std::filesystem::path& backup) {
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return last_error();
    if (::link(target.c_str(), backup.c_str()) == 0) return {};
    int link_error = errno;
    if (link_error != EPERM && link_error != EMLINK && link_error != ENOTSUP && link_error != EOPNOTSUPP) {
        return {link_error, std::generic_category()};
    }
    std::error_code error;
    std::filesystem::copy_file(target, backup, std::filesystem::copy_options::overwrite_existing, error);
    return error;
}

IncomingFile::IncomingFile(std::filesystem::path path, StepHook hook) : path_(std::move(path)), hook_(std::move(hook)) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) throw io_error(errno);
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) throw io_error(errno);
}

IncomingFile::~IncomingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!moved_) ::unlink(path_.c_str());
}

void IncomingFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        std::size_t piece = std::min(bytes.size(), kWritePiece);
        ssize_t written = ::write(fd_, bytes.data(), piece);
        if (written < 0) {
            if (errno == EINTR) continue;
            throw io_error(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        if (hook_) hook_(SwapStep::ChunkWritten);
    }
}

void IncomingFile::finish(mode_t mode) {
    if (::fchmod(fd_, mode) != 0) throw io_error(errno);
    if (::fsync(fd_) != 0) throw io_error(errno);
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw io_error(errno);
    if (hook_) hook_(SwapStep::NewFileComplete);
}

void IncomingFile::move_to(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) throw io_error(errno);
    moved_ = true;
    files::sync_directory(target.parent_path());
    if (hook_) hook_(SwapStep::Replaced);
}

bool restore_if_missing(const std::filesystem::path& target, const std::filesystem::path& backup) {
    struct stat status{};
    if (::lstat(target.c_str(), &status) == 0) return true;
    if (errno != ENOENT) return true;
    return ::rename(backup.c_str(), target.c_str()) == 0;
}

}  // namespace korvel::install
