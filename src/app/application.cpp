#include "app/application.h"

#include "app/menu.h"
#include "app/placement.h"
#include "config/access/access_table.h"
#include "config/application_config.h"
#include "config/config_dir.h"
#include "config/embedded_assets.h"
#include "platform/gtk_platform.h"
#include "platform/startup_trace.h"
#include "update_flow/update_service.h"
#include "updater/settings.h"
#include "window_state/window_state_tracker.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace korvel::app {
namespace {

namespace startup_trace = platform::startup_trace;

platform::PlatformOptions platform_options(bool automation) {
    const auto& config = config::application_config();
    platform::PlatformOptions options;
    options.find_asset = [](const std::string& path) { return config::find_asset(path); };
    options.content_security_policy = [](const std::string& path) { return config::content_security_policy_header(path); };
    options.access = [](const std::string& key, const std::string& window) { return access::is_allowed(key, window); };
    options.app_name = config.product_name;
    options.app_version = config.version;
    options.icon_rgba = std::string(config::window_icon_rgba());
    // The stylesheet's surface colour of the light and the dark scheme.
    options.page_background_light = 0xffffff;
    options.page_background_dark = 0x09090b;
    options.automation = automation;
#ifdef KORVEL_DEV_SERVER
    // Development builds load the pages from the page build's server.
    options.page_origin = "http://127.0.0.1:1420/";
    options.developer_tools = true;
#endif
    return options;
}

// The start window of the configuration as the platform creates it.
platform::WindowDescription start_window_description(const config::StartWindow& window) {
    auto logical = [](const config::WindowSize& size) { return platform::LogicalSize{size.width, size.height}; };
    platform::WindowDescription description;
    description.label = window.label;
    description.page = window.page;
    description.title = window.title;
    description.size = logical(window.size);
    if (window.min_size) description.min_size = logical(*window.min_size);
    if (window.max_size) description.max_size = logical(*window.max_size);
    description.resizable = window.resizable;
    description.maximizable = window.maximizable;
    description.minimizable = window.minimizable;
    description.closable = window.closable;
    description.focused = window.focused;
    description.visible = window.visible;
    description.centered = window.centered;
    return description;
}

// The setup hook: finish a staged update, install the menu, place and show "main".
// `shown` tells whether "main" was placed and shown.
// `geometry_file` is the text of the geometry file as read at start.
std::optional<std::string> set_up(platform::Platform& platform, update_flow::UpdateService& updates,
                                  const std::optional<std::string>& geometry_file, bool& shown) {
    if (updates.install_staged_update_at_startup()) return std::nullopt;
    startup_trace::mark("staged update checked");
    if (auto error = install_application_menu(platform)) return error;
    startup_trace::mark("menu built");
    place_main_window(platform, geometry_file);
    startup_trace::mark("window placed, show requested");
    shown = true;
    return std::nullopt;
}

}  // namespace

int run_application(int argc, char** argv) {
    startup_trace::mark("application entered");
    bool automation = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) automation = true;

    const auto& config = config::application_config();
    // The build refuses a configuration whose updater section does not read,
    // so this fails only for a build that skipped that check.
    auto updater_settings = updater::parse_updater_settings(config.updater_settings_json);
    if (!updater_settings) {
        std::fprintf(stderr, "error while running the application: the updater settings: %s\n",
                     updater_settings.failure().text.c_str());
        return 1;
    }
    startup_trace::mark("configuration loaded");
    platform::GtkPlatform platform(argc, argv, platform_options(automation));

    // The geometry file is read once: the tracker keeps its records and the
    // start window's placement reads its "main" entry.
    window_state::WindowStateTracker geometry(platform, config::application_config_dir());
    const std::optional<std::string> geometry_file = geometry.load();
    startup_trace::mark("geometry read");
    platform.on_window_event([&geometry](const platform::WindowEvent& event) { geometry.handle(event); });
    // A run that restarts from its setup hook to finish a staged update never
    // showed "main": its hidden, centred window would overwrite where the user
    // left the window, so such a run leaves the file as it was.
    bool shown = false;
    platform.on_exit([&geometry, &shown] {
        if (shown) geometry.save();
    });

    auto update_settings = update_flow::ServiceSettings::for_this_process(
        config::application_config_dir(), config.version, std::move(*updater_settings));
    update_settings.start_confirmation = std::chrono::milliseconds(config.start_confirmation_ms);
    update_flow::UpdateService updates(platform, std::move(update_settings));
    updates.register_commands();
    // The restart into an installed version is watched by this version.
    platform.on_relaunch([&updates](const std::vector<std::string>& arguments) { updates.start_restart_watch(arguments); });
    if (const auto& file = updates.application_file()) platform.set_application_file(*file);

    startup_trace::mark("commands registered");
    // The process ends as the loop ends, with the service and the platform in
    // place: an update command still waiting on the network on a worker thread
    // is neither waited for nor left with a destroyed service.
    return platform.run(start_window_description(config.start_window),
                        [&] { return set_up(platform, updates, geometry_file, shown); });
}

}  // namespace korvel::app
