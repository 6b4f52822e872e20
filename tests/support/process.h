// Running helper programs from tests (openssl, minisign, the tools under test).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace korvel::testing {

struct CommandResult {
    int exit_code = -1;  // -1 when the program could not run or was killed
    std::string out;
    std::string err;
};

// Runs a program (looked up on PATH) to completion with stdin from /dev/null.
// `env` adds or replaces environment variables for the child.
CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// Like run_command, but throws std::runtime_error with the program's stderr
// unless it exits with 0. Returns its stdout.
std::string run_checked(const std::vector<std::string>& argv);

// A program running in the background, stopped (SIGTERM, then waited for)
// when this object goes away.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string>& argv);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // The next line the program writes to its stdout, without the line feed.
    // Throws when the program ends first.
    std::string read_line();

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string pending_;
};

}  // namespace korvel::testing
