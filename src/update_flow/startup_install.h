// Installing, at start-up, a package that was downloaded and staged but never
// installed.
#pragma once

#include "install/file_swap.h"
#include "update_flow/restart_guard.h"
#include "updater/version_rule.h"

#include <filesystem>
#include <string>

namespace korvel::update_flow {

// Written into the staging directory right before the application file is
// replaced; it holds that file's path. Found at a later start, naming the same
// file, it shows that the replacement was interrupted, so the backup and the
// partly written file beside the application are this updater's own.
inline constexpr const char* kReplacementRecordName = "replacing";

enum class StagedOutcome {
    NothingStaged,   // no staging directory; nothing touched
    Refused,         // "meta.json" or "package.bin" unusable, or the signature check refused
    NotNewer,        // the version rule does not install the staged version over the running one
    Installed,       // the application file was replaced
    NotInstallable,  // no Linux executable in the package, or the replacement failed
};

struct StagedInstall {
    std::filesystem::path staging_directory;
    std::filesystem::path target;  // the application file
    std::string pubkey;            // base64 of the minisign public-key file
    std::string running_version;
    updater::VersionRule rule;  // the one the update check offered the package by
    install::StepHook hook;     // observes the replacement
    // Keeps the previous file and arms the watch of the restart, right before
    // the replacement and only for a package that passed every check.
    RestartGuard* guard = nullptr;
};

// Checks the staged package again from disk (Meta, size 1..512 MiB, signature
// and signed version), installs its executable over the target when the
// version rule offers it over the running version, and removes the staging directory in every
// outcome but NothingStaged. A staging directory that is a link, not a
// directory or another user's is Refused; files that are links, FIFOs or
// over their size bound are Refused; nothing it finds makes it throw. Beside
// the target it removes only the leftovers of a replacement that it recorded
// itself before an interruption.
StagedOutcome apply_staged_package(const StagedInstall& input);

}  // namespace korvel::update_flow
