// Installing a deb or rpm package with the system's package tool, which needs
// administrator rights.
#pragma once

#include "install/install_environment.h"
#include "result/result.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace korvel::install {

struct PackageTool {
    std::string program;    // "dpkg" or "rpm"
    std::string flag;       // "-i" or "-U"
    std::string extension;  // "deb" or "rpm"
};

// Writes the package to "package.{extension}" in a scratch directory and runs
// the tool on it, in this order until one succeeds: through pkexec; through
// "sudo -S" with a password asked by zenity, else kdialog; through plain sudo
// on the terminal. The scratch directory is removed in every case. Fails with
// "failed to create temporary directory", "Failed to install package", or an
// operating-system error when sudo cannot be run.
Status install_with_elevation(std::span<const std::uint8_t> package, const PackageTool& tool,
                              const std::filesystem::path& application_file, const InstallEnvironment& environment);

}  // namespace korvel::install
