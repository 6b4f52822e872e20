#include "update_flow/service_settings.h"

#include "json/strict_json.h"

#include <cstdlib>

namespace korvel::update_flow {

ServiceSettings ServiceSettings::for_this_process(std::optional<std::filesystem::path> config_dir, std::string version,
                                                  std::string updater_settings_json) {
    ServiceSettings settings;
    settings.config_dir = std::move(config_dir);
    settings.version = std::move(version);
    settings.updater_settings_json = std::move(updater_settings_json);
    if (const char* appimage = std::getenv("APPIMAGE")) settings.appimage = appimage;
    settings.package_kind = updater::current_package_kind();
    settings.install_environment = install::InstallEnvironment::from_process();
    return settings;
}

std::string ServiceSettings::pubkey() const {
    auto parsed = json::read_strict(updater_settings_json);
    if (!parsed || !parsed.value->is_object()) return {};
    auto member = parsed.value->find("pubkey");
    if (member == parsed.value->end() || !member->is_string()) return {};
    return member->get<std::string>();
}

}  // namespace korvel::update_flow
