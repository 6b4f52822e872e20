// Reading the arguments of a korvel-release subcommand.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::release_tool {

// Bad arguments; the tool prints the message with the usage and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a subcommand accepts: options that take a value (possibly repeated)
// and flags.
struct OptionSpec {
    std::vector<std::string> valued;    // "--endpoint", ...
    std::vector<std::string> repeated;  // the valued ones that may be given more than once
    std::vector<std::string> flags;     // "--allow-downgrades", ...
};

struct ParsedArguments {
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> flags;
    std::vector<std::string> positional;
    bool help = false;

    std::optional<std::string> value(const std::string& option) const;
    const std::vector<std::string>& all(const std::string& option) const;
    bool flag(const std::string& option) const;
};

// Accepts "--name value", "--name=value", flags, "--help"/"-h", and "--" before
// positional arguments that begin with "-". Throws UsageError.
ParsedArguments parse_arguments(const std::vector<std::string>& args, const OptionSpec& spec);

}  // namespace korvel::release_tool
