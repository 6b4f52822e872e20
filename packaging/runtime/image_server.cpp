/*
 * Mounts the AppImage's SquashFS image through FUSE in a helper process and reports the outcome
 * over a pipe. start_image_server creates the pipe and starts the helper. In the helper, serve
 * opens the image at its offset, mounts it read-only, writes "mounted" or an error text and closes
 * its end, which ends the caller's read. It then answers kernel requests until the watch reports
 * the application done. After that it detaches and removes the mount folder, and keeps answering
 * until the kernel ends the session.
 */
#include "image_server.h"

#include "app_watch.h"
#include "squashfs.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace korvel::runtime {
namespace {

// Closing the write end after the single message is what lets the reader see end of file; a failed
// write is ignored and leaves the reader an empty answer.
void report(int channel, const std::string& text) {
    (void)!::write(channel, text.data(), text.size());
    ::close(channel);
}

}  // namespace

void detach_mount(const std::string& mountpoint) {
    // The lazy unmount succeeds only with the privilege to unmount; otherwise fusermount3 -u -z
    // does the same, and exit code 127 marks that it could not be started. When fork fails, the
    // mount stays.
    if (::umount2(mountpoint.c_str(), MNT_DETACH) == 0) return;
    const pid_t helper = ::fork();
    if (helper == 0) {
        ::execlp("fusermount3", "fusermount3", "-u", "-z", "-q", mountpoint.c_str(), nullptr);
        ::_exit(127);
    }
    if (helper > 0) ::waitpid(helper, nullptr, 0);
}

namespace {

// Answers one request of the kernel; false once the session has ended.
bool answer_one(fuse_session* session, fuse_buf& buffer) {
    const int received = ::fuse_session_receive_buf(session, &buffer);
    // Interrupted or empty receives are retried by the caller; zero or any other error means the
    // kernel has ended the session.
    if (received == -EINTR || received == -EAGAIN) return true;
    if (received <= 0) return false;
    ::fuse_session_process_buf(session, &buffer);
    return true;
}

void serve(const AppImageFile& appimage, const std::string& mountpoint, AppWatch& watch, int channel) {
    sqfs_ll* image = ::sqfs_ll_open(appimage.path.c_str(), static_cast<size_t>(appimage.image_offset));
    if (!image) return report(channel, "the image inside " + appimage.path + " cannot be read");
    fuse_lowlevel_ops ops{};
    ops.lookup = sqfs_ll_op_lookup;
    ops.forget = sqfs_ll_op_forget;
    ops.getattr = sqfs_ll_op_getattr;
    ops.readlink = sqfs_ll_op_readlink;
    ops.open = sqfs_ll_op_open;
    ops.read = sqfs_ll_op_read;
    ops.release = sqfs_ll_op_release;
    ops.opendir = sqfs_ll_op_opendir;
    ops.readdir = sqfs_ll_op_readdir;
    ops.releasedir = sqfs_ll_op_releasedir;
    ops.statfs = stfs_ll_op_statfs;
    ops.getxattr = sqfs_ll_op_getxattr;
    ops.listxattr = sqfs_ll_op_listxattr;
    ops.create = sqfs_ll_op_create;

    char program[] = "appimage";
    char option[] = "-o";
    char options[] = "ro,nodev,nosuid";
    char* argv[] = {program, option, options, nullptr};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    sqfs_ll_chan kernel;
    if (::sqfs_ll_mount(&kernel, mountpoint.c_str(), &args, &ops, sizeof ops, image) != SQFS_OK)
        return report(channel, "FUSE could not mount the image at " + mountpoint);
    fuse_session* session = kernel.session;
    report(channel, "mounted");
    keep_only(watch, {::fuse_session_fd(session), image->fs.fd});

    fuse_buf buffer{};
    pollfd events[2] = {{::fuse_session_fd(session), POLLIN, 0}, {watch.fd(), POLLIN, 0}};
    // Without a watch descriptor only the FUSE descriptor is polled, and the loop relies on the
    // poll timeout to check watch.done() again.
    const nfds_t watched = watch.fd() >= 0 ? 2 : 1;
    bool serving = true;
    while (serving && !watch.done()) {
        // The timeout notices an application that left the mount while
        // reading nothing from it.
        if (::poll(events, watched, AppWatch::look_every_ms) <= 0) continue;
        // An error on the FUSE descriptor leaves serving true, so the loop after the detach still
        // tries to answer whatever the session delivers.
        if (events[0].revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        if (events[0].revents & POLLIN) serving = answer_one(session, buffer);
    }
    detach_mount(mountpoint);
    ::rmdir(mountpoint.c_str());
    // Whoever still reads from the detached mount is served until the kernel ends the session.
    while (serving) serving = answer_one(session, buffer);
    std::free(buffer.mem);
    ::fuse_session_destroy(session);
}

}  // namespace

std::optional<std::string> start_image_server(const AppImageFile& appimage, const std::string& mountpoint) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return "no pipe to the image server";
    start_helper(mountpoint, [&](AppWatch& watch) {
        ::close(channel[0]);
        serve(appimage, mountpoint, watch, channel[1]);
    });
    ::close(channel[1]);
    std::string answer;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(channel[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) answer.append(chunk, static_cast<size_t>(n));
    ::close(channel[0]);
    // Only the exact text "mounted" means success; an empty answer means the helper closed its
    // end, for instance by exiting, without writing anything.
    if (answer == "mounted") return std::nullopt;
    return answer.empty() ? "the image server ended before the image was mounted" : answer;
}

}  // namespace korvel::runtime
