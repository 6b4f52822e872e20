/*
 * Picks a base directory from the environment and appends the configured application identifier.
 */
#include "config/config_dir.h"

#include "config/application_config.h"

#include <cstdlib>

namespace korvel::config {

std::optional<std::filesystem::path> application_config_dir() {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An unset, empty or relative XDG_CONFIG_HOME falls back to $HOME/.config; an unset or empty
    // HOME gives nothing.
    if (xdg && std::filesystem::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::nullopt;
        base = std::filesystem::path(home) / ".config";
    }
    return base / application_config().identifier;
}

}  // namespace korvel::config
