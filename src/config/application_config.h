// The application's configuration, compiled in from src/config/application.json
// at build time. Nothing here is read at run time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::config {

// A window size in logical pixels.
struct WindowSize {
    double width = 0;
    double height = 0;
};

// How the window created at start looks; the application hands it to the
// platform as its window description.
struct StartWindow {
    std::string label;
    std::string page;   // an embedded page, e.g. "index.html"
    std::string title;
    WindowSize size;
    std::optional<WindowSize> min_size;
    std::optional<WindowSize> max_size;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focused = true;
    bool visible = true;
    bool centered = true;
};

struct ApplicationConfig {
    std::string product_name;  // "Korvel Workspace"
    std::string version;       // "0.2.0"
    std::string identifier;    // "app.korvelworkspace"
    std::string package_name;
    std::string description;
    std::string authors;

    // The window created at start ("main", hidden, centred).
    StartWindow start_window;

    // Directive -> sources, e.g. "script-src" -> "'self'".
    std::map<std::string, std::string> content_security_policy;

    // The plugins -> updater section as JSON text. The build checks it with the
    // updater's own reader; the application and korvel-release read it once,
    // at start, into typed settings.
    std::string updater_settings_json;

    // How long a newly installed version has, from its execution, to report
    // that it started well; test builds of the update road set less.
    long start_confirmation_ms = 30000;
};

const ApplicationConfig& application_config();

// The 32 x 32 RGBA window icon (4096 bytes).
std::string_view window_icon_rgba();

// The content security policy as the header value for the embedded file at
// `path`: the configured policy, and for a page ("/index.html") the hashes of
// its own inline scripts and styles in "script-src" and "style-src".
std::string content_security_policy_header(std::string_view path);

}  // namespace korvel::config
