// Installation of an accepted update package on Linux: the entry point the
// update service calls. It replaces files only; restarting is the caller's.
// The install module owns package kinds and formats, the payload finder, the
// replacement with backup and the deb/rpm road; it includes no other update
// module, and its public functions return results.
#pragma once

#include "install/file_swap.h"
#include "install/install_environment.h"
#include "install/package_kind.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace korvel::install {

// Installs `package` the way this build was packaged: a deb through dpkg -i, an
// rpm through rpm -U (both with elevation, after checking the bytes are such a
// package: "invalid updater binary format" otherwise), every other kind by
// replacing `application_file` (install_appimage). Blocks until done.
// Operating-system failures are of the reachability class, the rest of the
// other class.
Status install_package(PackageKind kind, std::span<const std::uint8_t> package,
                       const std::filesystem::path& application_file, const InstallEnvironment& environment,
                       const StepHook& hook = {});

}  // namespace korvel::install
