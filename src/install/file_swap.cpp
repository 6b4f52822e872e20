/*
 * Carries out the steps of a crash-safe swap. keep_backup links or copies the target aside,
 * IncomingFile creates, writes, finishes and renames the new file, and restore_if_missing puts the
 * backup back when the target has vanished. IncomingFile calls must come in the order create,
 * write, finish, move_to, and the hook hears of each piece written, the completed file and the
 * rename. The destructor closes an open descriptor and removes the file unless it was moved into
 * place or was not created by this object.
 */
#include "install/file_swap.h"

#include "files/durable_file.h"
#include "files/io_failure.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::install {

using files::io_failure;

namespace {

// Written in pieces so that a full disk is noticed early and the write can be
// observed piece by piece.
constexpr std::size_t kWritePiece = 1 << 20;

}  // namespace

Result<Backup> keep_backup(const std::filesystem::path& target, const std::filesystem::path& backup) {
    // A stale backup is removed first because link fails on an existing name.
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return io_failure(errno);
    if (::link(target.c_str(), backup.c_str()) == 0) return Backup::Kept;
    int link_error = errno;
    if (link_error == EXDEV) return Backup::CrossDevice;
    // These errors mean the file system refuses the link, so a copy is made; any other error
    // fails.
    if (link_error != EPERM && link_error != EMLINK && link_error != ENOTSUP && link_error != EOPNOTSUPP) {
        return io_failure(link_error);
    }
    std::error_code error;
    std::filesystem::copy_file(target, backup, std::filesystem::copy_options::overwrite_existing, error);
    if (error) return io_failure(error);
    return Backup::Kept;
}

Result<IncomingFile> IncomingFile::create(std::filesystem::path path, StepHook hook) {
    IncomingFile file(std::move(path), std::move(hook));
    if (::unlink(file.path_.c_str()) != 0 && errno != ENOENT) {
        file.moved_ = true;  // not ours to remove
        return io_failure(errno);
    }
    // O_EXCL with the unlink before it ensures a fresh file, O_NOFOLLOW refuses a symbolic link,
    // and 0600 keeps the file private until finish sets its mode.
    file.fd_ = ::open(file.path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd_ < 0) {
        const int error = errno;
        file.moved_ = true;  // not created, so nothing to remove
        return io_failure(error);
    }
    return file;
}

IncomingFile::IncomingFile(IncomingFile&& other) noexcept
    : path_(std::move(other.path_)), hook_(std::move(other.hook_)), fd_(other.fd_), moved_(other.moved_) {
    other.fd_ = -1;
    // The moved-from object neither closes nor removes anything.
    other.moved_ = true;
}

IncomingFile::~IncomingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!moved_) ::unlink(path_.c_str());
}

Status IncomingFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        // With full writes, 2.5 MiB takes three calls of at most 1 MiB each, and the hook hears
        // ChunkWritten three times.
        std::size_t piece = std::min(bytes.size(), kWritePiece);
        ssize_t written = ::write(fd_, bytes.data(), piece);
        if (written < 0) {
            if (errno == EINTR) continue;
            return io_failure(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        if (hook_) hook_(SwapStep::ChunkWritten);
    }
    return {};
}

Status IncomingFile::finish(mode_t mode) {
    // The mode is set before fsync so that it reaches the disk with the content.
    if (::fchmod(fd_, mode) != 0) return io_failure(errno);
    if (::fsync(fd_) != 0) return io_failure(errno);
    int fd = fd_;
    // fd_ is cleared before close so the destructor never closes it a second time, even when close
    // fails.
    fd_ = -1;
    if (::close(fd) != 0) return io_failure(errno);
    if (hook_) hook_(SwapStep::NewFileComplete);
    return {};
}

Status IncomingFile::move_to(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return io_failure(errno);
    moved_ = true;
    // Syncing the directory makes the rename itself reach the disk.
    files::sync_directory(target.parent_path());
    if (hook_) hook_(SwapStep::Replaced);
    return {};
}

bool restore_if_missing(const std::filesystem::path& target, const std::filesystem::path& backup) {
    struct stat status{};
    // Any existing entry, even a symbolic link, counts as present, and so does an lstat error
    // other than ENOENT, so the backup is left where it is.
    if (::lstat(target.c_str(), &status) == 0) return true;
    if (errno != ENOENT) return true;
    return ::rename(backup.c_str(), target.c_str()) == 0;
}

}  // namespace korvel::install
