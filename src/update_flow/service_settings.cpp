/*
 * Builds the update service's settings from the given configuration values plus what the running
 * process reports: the APPIMAGE variable, the package kind and the installation environment.
 */
#include "update_flow/service_settings.h"

#include "updater/application_file.h"

#include <cstdlib>

namespace korvel::update_flow {

std::optional<std::filesystem::path> ServiceSettings::application_file() const {
    // Derived on each call from the stored APPIMAGE value, so a later change of the environment
    // variable has no effect.
    return updater::application_file(appimage);
}

ServiceSettings ServiceSettings::for_this_process(std::optional<std::filesystem::path> config_dir, std::string version,
                                                  updater::UpdaterSettings updater) {
    ServiceSettings settings;
    settings.config_dir = std::move(config_dir);
    settings.version = std::move(version);
    settings.updater = std::move(updater);
    // APPIMAGE is read only here; when it is unset, appimage stays empty.
    if (const char* appimage = std::getenv("APPIMAGE")) settings.appimage = appimage;
    settings.package_kind = install::current_package_kind();
    settings.install_environment = install::InstallEnvironment::from_process();
    return settings;
}

}  // namespace korvel::update_flow
