// Installing, at start-up, a package that was downloaded and staged but never
// installed.
#pragma once

#include "install/file_swap.h"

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
    NotNewer,        // the staged version is not newer than the running one
    Installed,       // the application file was replaced
    NotInstallable,  // no Linux executable in the package, or the replacement failed
};

struct StagedInstall {
    std::filesystem::path staging_directory;
    std::filesystem::path target;  // the application file
    std::string pubkey;            // base64 of the minisign public-key file
    std::string running_version;
    install::StepHook hook;  // observes the replacement
};

// Checks the staged package again from disk (Meta, size 1..512 MiB, signature
// and signed version), installs its executable over the target when it is
// newer than the running version, and removes the staging directory in every
// outcome but NothingStaged. A staging directory that is a link, not a
// directory or another user's is Refused; files that are links, FIFOs or
// over their size bound are Refused; nothing it finds makes it throw. Beside
// the target it removes only the leftovers of a replacement that it recorded
// itself before an interruption.
StagedOutcome apply_staged_package(const StagedInstall& input);

}  // namespace korvel::update_flow
