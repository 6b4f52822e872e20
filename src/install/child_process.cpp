/*
 * Finds and runs external programs with posix_spawn, wiring their standard streams to pipes or a
 * socket pair as the Streams mode asks. run_child_or_throw builds argv and opens channels whose
 * child ends are dup2'd onto the standard descriptors. After the spawn it closes those child ends
 * in the parent, writes the input and reads output and error together, and then reaps the child.
 * Errors inside are thrown as std::system_error, and run_child turns them into an input/output
 * failure carrying the error number.
 */
#include "install/child_process.h"

#include "files/io_failure.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace korvel::install {
namespace {

constexpr const char* kDefaultSearchPath = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

[[noreturn]] void fail(int error_number, const char* what) {
    throw std::system_error(error_number, std::generic_category(), what);
}

// Owns one descriptor, closing it on destruction or on reset; copying is deleted so one descriptor
// has one owner and is closed once.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct Channel {
    Descriptor ours;
    Descriptor theirs;
};

// A connected pair whose parent end is never inherited; a socket pair for the
// input so that writing to a child that already ended gives EPIPE instead of
// a signal.
void open_channel(Channel& channel, bool socket) {
    int fds[2];
    if (socket) {
        // The close-on-exec flag keeps both ends out of the child; the child end still reaches it
        // because dup2 in the file actions makes a copy without that flag.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail(errno, "socketpair");
    } else if (::pipe2(fds, O_CLOEXEC) != 0) {
        fail(errno, "pipe");
    }
    // For a pipe, fds[0] is the read end: the child writes its output to fds[1].
    channel.ours.reset(fds[0]);
    channel.theirs.reset(fds[1]);
}

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // send with MSG_NOSIGNAL needs a socket, which is why the input channel is a socket pair
        // and write_all is used only on it.
        ssize_t sent = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            fail(errno, "write to child");
        }
        // Partial sends advance done; for example, 10000 bytes with 4096 accepted leaves 5904 for
        // the next round.
        done += static_cast<std::size_t>(sent);
    }
}

// Reads the given descriptors until all of them reach their end; what comes
// from the first goes to `output`, the rest is dropped.
void drain(std::vector<int> fds, std::string& output) {
    std::vector<pollfd> polled;
    for (int fd : fds) polled.push_back({fd, POLLIN, 0});
    std::size_t open = polled.size();
    char buffer[4096];
    // open counts descriptors not yet at their end; poll waits with no timeout.
    while (open > 0) {
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) continue;
            fail(errno, "poll");
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            // Finished entries get fd -1, which poll ignores, so they need not be removed from the
            // array.
            if (polled[i].fd < 0 || polled[i].revents == 0) continue;
            ssize_t got = ::read(polled[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            // Zero means end of stream, and a read error other than EINTR is handled the same way,
            // so a failing descriptor cannot keep the loop busy.
            if (got <= 0) {
                polled[i].fd = -1;
                --open;
                continue;
            }
            // Only index 0, standard output, is kept; standard error is read so the child cannot
            // block on a full error pipe.
            if (i == 0) output.append(buffer, static_cast<std::size_t>(got));
        }
    }
}

}  // namespace

std::optional<std::filesystem::path> find_program(const std::string& name, const std::optional<std::string>& search_path) {
    // A name containing a slash is returned as given, without any check.
    if (name.find('/') != std::string::npos) return std::filesystem::path(name);
    std::string directories = search_path ? *search_path : kDefaultSearchPath;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = directories.find(':', start);
        std::string directory = directories.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty PATH element means the current directory; for example, "/bin::/usr/bin" tries
        // "/bin", "." and "/usr/bin".
        auto candidate = std::filesystem::path(directory.empty() ? "." : directory) / name;
        // The candidate must be executable for this process and a regular file, so a directory
        // with its search bit set is skipped.
        if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
        if (end == std::string::npos) return std::nullopt;
        start = end + 1;
    }
}

namespace {

ChildOutcome run_child_or_throw(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                Streams streams, const std::string& input) {
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argv_text) argv.push_back(argument.data());
    // argv must end with a null pointer; its entries point into argv_text, which outlives the
    // spawn call.
    argv.push_back(nullptr);

    Channel in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // CaptureOutput opens only the output channel; Terminal opens none, so the child inherits all
    // three streams.
    if (streams == Streams::CaptureOutput || streams == Streams::Piped) {
        open_channel(out, false);
        posix_spawn_file_actions_adddup2(&actions, out.theirs.get(), STDOUT_FILENO);
    }
    if (streams == Streams::Piped) {
        open_channel(in, true);
        open_channel(err, false);
        posix_spawn_file_actions_adddup2(&actions, in.theirs.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err.theirs.get(), STDERR_FILENO);
    }

    pid_t pid = -1;
    int spawn_error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // On a spawn failure, the Channel destructors close every end as the exception leaves.
    if (spawn_error != 0) fail(spawn_error, "spawn");
    // The parent must drop the child ends so that reads see end of file once the child exits;
    // otherwise drain would wait forever.
    in.theirs.reset();
    out.theirs.reset();
    err.theirs.reset();

    ChildOutcome outcome;
    std::optional<std::system_error> stream_failure;
    try {
        if (streams == Streams::Piped) {
            // Input is written in full and closed before draining, which gives the child end of
            // input.
            write_all(in.ours.get(), input);
            in.ours.reset();
        }
        if (out.ours.get() >= 0) {
            std::vector<int> fds{out.ours.get()};
            if (err.ours.get() >= 0) fds.push_back(err.ours.get());
            drain(fds, outcome.output);
        }
    } catch (const std::system_error& failure) {
        stream_failure = failure;
        in.ours.reset();
        out.ours.reset();
        err.ours.reset();
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) fail(errno, "wait");
    }
    if (stream_failure) throw *stream_failure;
    outcome.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace

Result<ChildOutcome> run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                               Streams streams, const std::string& input) {
    try {
        return run_child_or_throw(program, arguments, streams, input);
    } catch (const std::system_error& failure) {
        // The failure carries the error number from the system_error's code.
        return files::io_failure(failure.code().value());
    }
}

}  // namespace korvel::install
