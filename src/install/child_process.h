// Running the system's tools for a package installation.
#pragma once

#include "result/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvel::install {

// The program `name` found in the directories of `search_path` (a PATH value;
// the usual system directories when absent). Nothing when it is not there.
std::optional<std::filesystem::path> find_program(const std::string& name, const std::optional<std::string>& search_path);

struct ChildOutcome {
    int exit_status = -1;  // the exit code; -1 when the child ended by a signal
    std::string output;    // standard output, where it was captured

    bool succeeded() const { return exit_status == 0; }
};

// The ways a child's standard streams are connected.
enum class Streams {
    Terminal,       // all three inherited
    CaptureOutput,  // standard output read by us, the others inherited
    Piped,          // input written by us and closed, output and error read by us
};

// Starts `program` with `arguments`, feeds `input` (Piped only) and waits for
// it. Fails (input/output) when it cannot be started, written to or waited
// for.
Result<ChildOutcome> run_child(const std::filesystem::path& program, const std::vector<std::string>& arguments, Streams streams,
                       const std::string& input = {});

}  // namespace korvel::install
