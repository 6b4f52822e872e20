// Replacing the AppImage file with a new version.
#pragma once

#include "install/file_swap.h"
#include "install/install_environment.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace korvel::install {

// Puts `package` (an ELF executable, or a gzip-compressed tar holding one whose
// name ends in ".AppImage") in place of `application_file`, keeping the file's
// permission bits for a plain executable and taking the entry's from an
// archive, both as installed_mode() allows them. An archive entry that is not
// an installable payload (is_installable_payload()) is refused. The new file is written into a scratch directory on the
// application file's file system (the first of scratch_parents() that is),
// next to a backup of the previous file, and renamed into place in one step.
// The scratch directory is removed on every way out except when the previous
// file could not be put back. Fails with:
//   "invalid updater binary format" (nothing touched),
//   "temp directory is not on the same mount point as the app" (nothing touched),
//   "binary for the current target not found in the archive",
//   "the AppImage in the update archive is not a Linux executable",
//   "failed to install the update and to restore the previous app, which was left at {backup}",
//   or an operating-system error.
// `hook` observes the steps of the replacement.
Status install_appimage(std::span<const std::uint8_t> package, const std::filesystem::path& application_file,
                        const InstallEnvironment& environment, const StepHook& hook = {});

}  // namespace korvel::install
