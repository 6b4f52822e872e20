// Installing, at start-up, a package that was downloaded and staged but never
// installed: the staging directory read once, the package judged, its
// executable put in place under a watch of the restart, the directory removed.
#pragma once

#include "install/file_swap.h"
#include "install/install_environment.h"
#include "update_flow/restart_watch.h"
#include "updater/version_rule.h"

#include <filesystem>
#include <optional>
#include <string>

namespace korvel::update_flow {

enum class StagedOutcome {
    NothingStaged,   // no staging directory; nothing touched
    Refused,         // "meta.json" or "package.bin" unusable, or the signature check refused
    NotNewer,        // the version rule does not install the staged version over the running one
    Installed,       // the application file was replaced
    NotInstallable,  // no Linux executable in the package, or the replacement failed
};

// Where the watch of the restart is armed: the configuration directory of
// its records, and the environment that says where the previous file is kept.
struct WatchPlace {
    std::filesystem::path config_dir;
    install::InstallEnvironment environment;
};

struct StagedInstall {
    std::filesystem::path staging_directory;
    std::filesystem::path target;  // the application file
    std::string pubkey;            // base64 of the minisign public-key file
    std::string running_version;
    updater::VersionRule rule;  // the one the update check offered the package by
    install::StepHook hook;     // observes the replacement
    // The previous file is kept and the watch armed here, right before the
    // replacement and only for a package that passed every check; nothing:
    // the replacement goes unwatched.
    std::optional<WatchPlace> watch;
};

struct StagedResult {
    StagedResult(StagedOutcome outcome, std::optional<WatchRecord> watch = std::nullopt)
        : outcome(outcome), watch(std::move(watch)) {}

    StagedOutcome outcome;
    // The watch armed for an Installed package, which starts with the restart.
    std::optional<WatchRecord> watch;
};

// Checks the staged package again from disk (Meta, size 1..512 MiB, signature
// and signed version), installs its executable over the target when the
// version rule offers it over the running version, and removes the staging
// directory in every outcome but NothingStaged. A staging directory that is a
// link, not a directory or another user's is Refused; files that are links,
// FIFOs or over their size bound are Refused; nothing it finds makes it throw.
// Beside the target it removes only the leftovers of a replacement that it
// recorded itself before an interruption.
StagedResult apply_staged_package(const StagedInstall& input);

}  // namespace korvel::update_flow
