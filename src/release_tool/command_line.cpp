/*
 * Parses a subcommand's arguments against an OptionSpec into option values, flags and positional
 * arguments. Usage problems throw UsageError at once. The accessors then read the result without
 * throwing.
 */
#include "release_tool/command_line.h"

#include <algorithm>

namespace korvel::release_tool {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Gives the first value given for `option`, or nothing when it was not given.
std::optional<std::string> ParsedArguments::value(const std::string& option) const {
    const auto it = values.find(option);
    if (it == values.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

const std::vector<std::string>& ParsedArguments::all(const std::string& option) const {
    // The shared empty list keeps the returned reference valid for options that were never given.
    static const std::vector<std::string> none;
    const auto it = values.find(option);
    return it == values.end() ? none : it->second;
}

bool ParsedArguments::flag(const std::string& option) const { return contains(flags, option); }

ParsedArguments parse_arguments(const std::vector<std::string>& args, const OptionSpec& spec) {
    ParsedArguments parsed;
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and everything after "--" count as positional, even if they begin with "-".
        if (options_done || arg == "-" || !arg.starts_with("-")) {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            continue;
        }
        const auto eq = arg.find('=');
        // The name ends at the first '=', so "--timeout=5" gives "--timeout" with "5", and a value
        // may itself contain '='.
        const std::string name = arg.substr(0, eq);
        if (contains(spec.flags, name)) {
            if (eq != std::string::npos) throw UsageError("the option " + name + " takes no value");
            // A flag given twice is recorded once.
            if (!parsed.flag(name)) parsed.flags.push_back(name);
            continue;
        }
        if (!contains(spec.valued, name)) throw UsageError("unknown option " + name);
        std::string value;
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
        } else {
            if (i + 1 >= args.size()) throw UsageError("the option " + name + " needs a value");
            // The next argument is taken as the value even if it begins with "-".
            value = args[++i];
        }
        auto& slot = parsed.values[name];
        // A second value is rejected unless the option is listed as repeatable.
        if (!slot.empty() && !contains(spec.repeated, name))
            throw UsageError("the option " + name + " may be given only once");
        slot.push_back(std::move(value));
    }
    return parsed;
}

}  // namespace korvel::release_tool
