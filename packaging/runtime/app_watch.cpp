/*
 * Implements the watch and the helper start: the constructor opens a process descriptor and keeps
 * the /proc paths, and done() checks the SIGTERM flag and the end of the process first, asking
 * handed_over() only after the launched pipe has lost its writer. wait() sleeps in poll between
 * calls to done(). start_helper() builds the watch in a forked child before a second fork detaches
 * the helper, which can then call keep_only().
 */
#include "app_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace korvel::runtime {
namespace {

volatile sig_atomic_t terminate_requested = 0;

void on_terminate(int) { terminate_requested = 1; }

}  // namespace

AppWatch::AppWatch(pid_t pid, const std::string& appdir, int launched)
    : pid_(pid),
      pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
      launched_fd_(launched),
      exe_link_("/proc/" + std::to_string(pid) + "/exe"),
      environment_file_("/proc/" + std::to_string(pid) + "/environ"),
      appdir_(appdir) {}

AppWatch::~AppWatch() {
    if (pidfd_ >= 0) ::close(pidfd_);
    if (launched_fd_ >= 0) ::close(launched_fd_);
}

bool AppWatch::done() {
    if (terminate_requested) return true;
    if (pidfd_ >= 0) {
        pollfd ended{pidfd_, POLLIN, 0};
        if (::poll(&ended, 1, 0) > 0) return true;
    } else if (::kill(pid_, 0) != 0 && errno == ESRCH) {
        return true;
    }
    if (!launched_) {
        // Closed when the runtime executes AppRun (or ends, which the
        // process descriptor tells).
        pollfd closed{launched_fd_, POLLIN, 0};
        // A zero timeout makes this a check, not a wait; before the exec the process still runs
        // the runtime, so its program and environment prove nothing yet.
        if (::poll(&closed, 1, 0) <= 0) return false;
        // Latched, because a pipe at end of file stays readable and need not be asked again.
        launched_ = true;
    }
    return handed_over();
}

bool AppWatch::handed_over() const {
    char exe[PATH_MAX];
    const ssize_t n = ::readlink(exe_link_.c_str(), exe, sizeof exe);
    // No link: the process has ended and waits to be reaped.
    if (n <= 0) return errno == ENOENT || errno == ESRCH;
    const std::string inside = appdir_ + "/";
    // For appdir /tmp/.mount_x, a program such as /tmp/.mount_x/usr/bin/app means the application
    // still runs from it; the length test keeps the comparison within the bytes readlink wrote.
    if (static_cast<size_t>(n) > inside.size() && std::string_view(exe, inside.size()) == inside) return false;

    // The environment the running program was started with.
    const int file = ::open(environment_file_.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return errno == ENOENT || errno == ESRCH;
    std::string environment;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(file, chunk, sizeof chunk)) > 0) environment.append(chunk, static_cast<size_t>(got));
    ::close(file);
    const std::string ours = std::string("APPDIR=") + appdir_;
    // Entries are zero-separated and only an exact entry counts, so APPDIR=/tmp/.mount_xy does not
    // match appdir /tmp/.mount_x.
    for (size_t start = 0; start < environment.size();) {
        size_t end = environment.find('\0', start);
        if (end == std::string::npos) end = environment.size();
        if (std::string_view(environment).substr(start, end - start) == ours) return false;
        start = end + 1;
    }
    // An empty environment is a process between programs: ask again later.
    return !environment.empty();
}

void AppWatch::wait() {
    while (!done()) {
        // Either descriptor ends the sleep early; once launched_, only the process descriptor is
        // polled, since the pipe at end of file would make every poll return at once.
        pollfd events[2] = {{pidfd_, POLLIN, 0}, {launched_fd_, POLLIN, 0}};
        ::poll(events, launched_ ? 1 : 2, look_every_ms);
    }
}

void start_helper(const std::string& appdir, const std::function<void(AppWatch&)>& helper) {
    const pid_t caller = ::getpid();
    // The writing end stays open in this process until it executes AppRun.
    int launched[2];
    if (::pipe2(launched, O_CLOEXEC) != 0) launched[0] = launched[1] = -1;
    const pid_t middle = ::fork();
    if (middle == 0) {
        // Closing the inherited writing end leaves the caller as its only holder, so the pipe
        // reaches end of file at the caller's exec.
        if (launched[1] >= 0) ::close(launched[1]);
        // The watch is opened while the caller waits for this process, so it
        // names the caller and no later process with a reused id.
        AppWatch watch(caller, appdir, launched[0]);
        // The middle process exits at once, so the helper is reparented away from the caller; a
        // failed fork also lands here, and then no helper runs.
        if (::fork() != 0) ::_exit(0);
        ::setsid();
        if (::chdir("/") != 0) ::_exit(1);
        // SIGTERM only sets the flag, so the helper finds done() true and returns normally;
        // SIGPIPE is ignored so that writes to a closed peer fail instead of killing it.
        struct sigaction terminate{};
        terminate.sa_handler = on_terminate;
        ::sigaction(SIGTERM, &terminate, nullptr);
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGPIPE, SIG_IGN);
        helper(watch);
        ::_exit(0);
    }
    if (launched[0] >= 0) ::close(launched[0]);
    if (middle > 0) ::waitpid(middle, nullptr, 0);
}

void keep_only(const AppWatch& watch, std::initializer_list<int> more) {
    std::vector<int> kept = watch.fds();
    kept.insert(kept.end(), more);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    DIR* open_files = ::opendir("/proc/self/fd");
    if (!open_files) return;
    std::vector<int> closing;
    while (dirent* entry = ::readdir(open_files)) {
        // The entries . and .. give 0 from atoi, so the fd > 2 test skips them too.
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != ::dirfd(open_files) && std::find(kept.begin(), kept.end(), fd) == kept.end())
            closing.push_back(fd);
    }
    ::closedir(open_files);
    for (int fd : closing) ::close(fd);
}

}  // namespace korvel::runtime
