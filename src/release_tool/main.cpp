// korvel-release: the tool for whoever publishes releases of the application.
// It runs the application's own update check, verifies a package the way the
// application accepts it, and writes release manifests.
#include "release_tool/command_line.h"
#include "release_tool/commands.h"

#include <cstring>
#include <iostream>

namespace {

const char* const kUsage =
    "Usage: korvel-release <command> [options]\n"
    "\n"
    "Commands:\n"
    "  check     ask the update endpoints exactly as the application does\n"
    "  verify    check a package against a public key, signature and version\n"
    "  manifest  write a release manifest for signed packages\n"
    "\n"
    "Run 'korvel-release <command> --help' for the options of a command.\n";

}  // namespace

int main(int argc, char** argv) {
    using namespace korvel::release_tool;
    // Without a command, the general usage goes to stderr with exit status 2.
    if (argc < 2) {
        std::cerr << "korvel-release: a command is needed\n\n" << kUsage;
        return kExitUsage;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    // Everything after the command name is passed to the subcommand.
    const std::vector<std::string> args(argv + 2, argv + argc);
    // The subcommand's usage is chosen before it runs so that a UsageError can print it. A null
    // result marks an unknown command.
    const char* usage = command == "check" ? kCheckUsage : command == "verify" ? kVerifyUsage
                      : command == "manifest" ? kManifestUsage : nullptr;
    if (!usage) {
        std::cerr << "korvel-release: unknown command '" << command << "'\n\n" << kUsage;
        return kExitUsage;
    }
    // Only UsageError is caught here; any other exception leaves main uncaught.
    try {
        if (command == "check") return run_check(args);
        if (command == "verify") return run_verify(args);
        return run_manifest(args);
    } catch (const UsageError& e) {
        std::cerr << "korvel-release " << command << ": " << e.what() << "\n\n" << usage;
        return kExitUsage;
    }
}
