/*
 * Runs helper programs through posix_spawnp, with stdin from /dev/null and output captured through
 * close-on-exec pipes. run_command drains stdout and stderr together, then reaps the child.
 * run_checked turns a nonzero exit into an exception. BackgroundProcess pipes only stdout, hands
 * it out line by line, and stops and reaps the child on destruction.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

extern char** environ;

namespace korvel::testing {
namespace {

// The pointers point into `items`, which must outlive the result unchanged; the trailing null ends
// the array as exec expects.
std::vector<char*> c_strings(std::vector<std::string>& items) {
    std::vector<char*> out;
    for (auto& s : items) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> env;
    // Inherited variables named in `extra` are dropped and the extra ones appended, so each
    // overridden name appears once; entries without "=" are kept.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos && extra.count(entry.substr(0, eq))) continue;
        env.push_back(entry);
    }
    for (const auto& [k, v] : extra) env.push_back(k + "=" + v);
    return env;
}

// Starts `argv` with stdin from /dev/null and the given pipe ends as stdout /
// stderr (-1: inherit).
pid_t spawn(const std::vector<std::string>& argv, int out_fd, int err_fd, const std::map<std::string, std::string>& env) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 gives the child stdout and stderr without close-on-exec, while the pipe descriptors
    // themselves, created close-on-exec, close in the child.
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    std::vector<std::string> args = argv;
    std::vector<std::string> envs = environment_with(env);
    auto c_args = c_strings(args);
    auto c_env = c_strings(envs);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, c_args.data(), c_env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("could not start " + argv[0]);
    return pid;
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    CommandResult result;
    pid_t pid;
    try {
        pid = spawn(argv, out_pipe[1], err_pipe[1], env);
    } catch (...) {
        // A program that cannot start yields exit_code -1 with empty output instead of an
        // exception, so run_checked reports it with an empty stderr.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        return result;
    }
    // The parent must drop its write ends, or read never sees end of file after the child exits
    // and the loop waits forever.
    close(out_pipe[1]);
    close(err_pipe[1]);

    // Both pipes are polled together so a child that fills one pipe while the other is being read
    // cannot stall both sides.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal also gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string run_checked(const std::vector<std::string>& argv) {
    const CommandResult r = run_command(argv);
    if (r.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + r.err);
    return r.out;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv) {
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    try {
        pid_ = spawn(argv, out_pipe[1], -1, {});
    } catch (...) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        throw;
    }
    close(out_pipe[1]);
    stdout_fd_ = out_pipe[0];
}

BackgroundProcess::~BackgroundProcess() {
    if (stdout_fd_ >= 0) close(stdout_fd_);
    // SIGTERM then waitpid, so the child is reaped before the object goes.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

std::string BackgroundProcess::read_line() {
    char buf[4096];
    while (true) {
        // pending_ keeps bytes read past a line feed for the next call, since one read may return
        // several lines or part of one.
        if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return line;
        }
        const ssize_t n = read(stdout_fd_, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("the background program ended before writing a line");
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace korvel::testing
