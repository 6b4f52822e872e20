// What the update service needs to know about the application and its
// surroundings. The application assembly gives the values of the compiled-in
// configuration, the rest comes from the process environment; tests give their
// own.
#pragma once

#include "install/install_environment.h"
#include "updater/application_updater.h"
#include "install/package_kind.h"
#include "updater/settings.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace korvel::update_flow {

struct ServiceSettings {
    // The application configuration directory (settings file and staging
    // directory); nothing when it cannot be determined.
    std::optional<std::filesystem::path> config_dir;
    std::string version;                // the running version, "0.2.0"
    updater::UpdaterSettings updater;   // the plugins -> updater section
    std::optional<std::string> appimage;  // APPIMAGE as it was at process start
    install::PackageKind package_kind = install::PackageKind::AppImage;
    install::InstallEnvironment install_environment;
    // Bounds the check request and, carried by the offer, the package download.
    std::chrono::milliseconds request_timeout = updater::kCheckTimeout;
    // How long a newly installed version has, from its execution, to report
    // that it started well before its watcher puts the previous one back.
    std::chrono::milliseconds start_confirmation = std::chrono::seconds(30);

    // The application file (updater::application_file of `appimage`).
    std::optional<std::filesystem::path> application_file() const;

    // The given configuration values, with APPIMAGE, the package kind and the
    // installation environment of this process.
    static ServiceSettings for_this_process(std::optional<std::filesystem::path> config_dir, std::string version,
                                            updater::UpdaterSettings updater);
};

}  // namespace korvel::update_flow
