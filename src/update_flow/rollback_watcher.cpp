#include "update_flow/rollback_watcher.h"

#include "update_flow/failed_updates.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

long long now_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// True when the process behind `pidfd` ended within `ms`.
bool ended_within(int pidfd, long long ms) {
    pollfd entry{pidfd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(ms < 0 ? 0 : ms));
    return ready > 0;
}

bool exists(const char* path) { return ::access(path, F_OK) == 0 || errno != ENOENT; }

void write_all(int fd, const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Replaces the failed-updates record: a fresh temporary file, flushed,
// renamed. Whatever was planted under the temporary name (a link, a FIFO)
// is removed, never written through or waited on.
void record_failure(const WatchPlan& plan, const std::string& temporary) {
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    write_all(fd, plan.failed_updates_text);
    ::fsync(fd);
    ::close(fd);
    if (::rename(temporary.c_str(), plan.failed_updates_file.c_str()) != 0) ::unlink(temporary.c_str());
}

void step(const WatchPlan& plan, RollbackStep reached) {
    if (plan.hook) plan.hook(reached);
}

// The file the process runs, as /proc names it; `into` holds PATH_MAX bytes.
std::size_t executable_of(const char* exe_link, char* into) {
    const ssize_t length = ::readlink(exe_link, into, PATH_MAX);
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

// The watcher's own life; never returns. The time to report counts from the
// moment the watched process executes the new version (the file it runs
// changes), so a slow end of the previous version does not eat into it; until
// then the same time bounds the wait.
// `before` is the file the watched process ran when the watcher was started.
[[noreturn]] void watch(const WatchPlan& plan, int pidfd, char* const* argv, const std::string& temporary,
                        const std::string& exe_link, const char* before, std::size_t before_length) {
    char now[PATH_MAX];
    bool executed = false;
    long long deadline = now_ms() + plan.time_to_report.count();
    bool ended = false;
    for (;;) {
        // The watched version claimed the record: it reported healthy.
        if (!exists(plan.files.armed.c_str())) ::_exit(0);
        if (!executed) {
            const std::size_t length = executable_of(exe_link.c_str(), now);
            if (length != before_length || std::memcmp(now, before, length) != 0) {
                executed = true;
                deadline = now_ms() + plan.time_to_report.count();
                step(plan, RollbackStep::Executed);
            }
        }
        ended = ended_within(pidfd, std::min<long long>(plan.look_every.count(), deadline - now_ms()));
        if (ended || now_ms() >= deadline) break;
    }
    if (::rename(plan.files.armed.c_str(), plan.files.rollback.c_str()) != 0) ::_exit(0);
    step(plan, RollbackStep::Claimed);

    if (!ended) {
        ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        ended_within(pidfd, plan.time_to_end.count());
    }
    step(plan, RollbackStep::ProcessEnded);

    if (::rename(plan.backup.c_str(), plan.target.c_str()) != 0) {
        // The failed version stays at the application file and must not be
        // started again unwatched: the claim stays, and the next start puts
        // the previous file back (finish_interrupted_watch).
        record_failure(plan, temporary);
        ::_exit(1);
    }
    step(plan, RollbackStep::Restored);

    record_failure(plan, temporary);
    ::rmdir(plan.backup.parent_path().c_str());
    ::unlink(plan.files.rollback.c_str());
    step(plan, RollbackStep::Recorded);

    ::close(pidfd);
    ::execv(plan.target.c_str(), argv);
    ::_exit(127);
}

void close_all_but(int kept) {
    if (kept > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(kept - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(kept + 1), UINT_MAX, 0u);
    if (kept != 3) ::close(3);
}

}  // namespace

WatchPlan plan_watch(const std::filesystem::path& config_dir, const WatchRecord& record,
                     std::vector<std::string> arguments) {
    WatchPlan plan;
    plan.files = WatchFiles::in(config_dir);
    plan.target = record.target;
    plan.backup = record.backup;
    plan.failed_updates_file = failed_updates_path(config_dir);
    plan.failed_updates_text = failed_updates_text(
        read_failed_updates(config_dir).with_rollback(record.version, record.previous_version));
    plan.arguments = std::move(arguments);
    return plan;
}

bool start_rollback_watcher(const WatchPlan& plan, pid_t watched) {
    // Prepared here: the split-off processes allocate nothing.
    std::vector<char*> argv;
    for (const auto& argument : plan.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string temporary = plan.failed_updates_file.string() + ".rollback";
    const std::string exe_link = "/proc/" + std::to_string(watched) + "/exe";
    // Read here, before the watched process can execute anything.
    char before[PATH_MAX];
    const std::size_t before_length = executable_of(exe_link.c_str(), before);

    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, watched, 0));
    if (pidfd < 0) return false;
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        const pid_t watcher = ::fork();
        if (watcher != 0) ::_exit(watcher > 0 ? 0 : 1);
        close_all_but(pidfd);
        for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        watch(plan, pidfd, argv.data(), temporary, exe_link, before, before_length);
    }
    ::close(pidfd);
    int status = 0;
    const bool started = middle > 0 && ::waitpid(middle, &status, 0) == middle && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0;
    return started;
}

}  // namespace korvel::update_flow
