// The application's configuration, compiled in from src/config/application.json
// at build time. Nothing here is read at run time.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::config {

struct ApplicationConfig {
    std::string product_name;  // "Korvel Workspace"
    std::string version;       // "0.2.0"
    std::string identifier;    // "app.korvelworkspace"
    std::string package_name;
    std::string description;
    std::string authors;

    // The window created at start ("main", hidden, centred).
    platform::WindowDescription start_window;

    // Directive -> sources, e.g. "script-src" -> "'self'".
    std::map<std::string, std::string> content_security_policy;

    // The plugins -> updater section, as JSON text, handed to the updater unparsed.
    std::string updater_settings_json;
};

const ApplicationConfig& application_config();

// The 32 x 32 RGBA window icon (4096 bytes).
std::string_view window_icon_rgba();

// The content security policy as the header value for a served HTML page.
std::string content_security_policy_header();

}  // namespace korvel::config
