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

AppWatch::AppWatch(pid_t pid, const std::string& appdir)
    : pid_(pid),
      pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))),
      exe_link_("/proc/" + std::to_string(pid) + "/exe"),
      inside_(appdir + "/") {}

AppWatch::~AppWatch() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

bool AppWatch::done() {
    if (terminate_requested) return true;
    if (pidfd_ >= 0) {
        pollfd ended{pidfd_, POLLIN, 0};
        if (::poll(&ended, 1, 0) > 0) return true;
    } else if (::kill(pid_, 0) != 0 && errno == ESRCH) {
        return true;
    }
    char exe[PATH_MAX];
    const ssize_t n = ::readlink(exe_link_.c_str(), exe, sizeof exe);
    // No link: the process has ended and waits to be reaped.
    if (n <= 0) return errno == ENOENT || errno == ESRCH;
    const bool inside = static_cast<size_t>(n) > inside_.size() && std::string_view(exe, inside_.size()) == inside_;
    if (inside) seen_inside_ = true;
    return seen_inside_ && !inside;
}

void AppWatch::wait() {
    pollfd ended{pidfd_, POLLIN, 0};
    while (!done()) ::poll(&ended, pidfd_ >= 0 ? 1 : 0, look_every_ms);
}

void start_helper(const std::string& appdir, const std::function<void(AppWatch&)>& helper) {
    const pid_t caller = ::getpid();
    const pid_t middle = ::fork();
    if (middle == 0) {
        // The watch is opened while the caller waits for this process, so it
        // names the caller and no later process with a reused id.
        AppWatch watch(caller, appdir);
        if (::fork() != 0) ::_exit(0);
        ::setsid();
        if (::chdir("/") != 0) ::_exit(1);
        struct sigaction terminate{};
        terminate.sa_handler = on_terminate;
        ::sigaction(SIGTERM, &terminate, nullptr);
        ::signal(SIGINT, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGPIPE, SIG_IGN);
        helper(watch);
        ::_exit(0);
    }
    if (middle > 0) ::waitpid(middle, nullptr, 0);
}

void keep_only(std::initializer_list<int> kept) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
    DIR* open_files = ::opendir("/proc/self/fd");
    if (!open_files) return;
    std::vector<int> closing;
    while (dirent* entry = ::readdir(open_files)) {
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != ::dirfd(open_files) && std::find(kept.begin(), kept.end(), fd) == kept.end())
            closing.push_back(fd);
    }
    ::closedir(open_files);
    for (int fd : closing) ::close(fd);
}

}  // namespace korvel::runtime
