/*
 * Describes the two child windows and opens each one at most once per label. A second request only
 * brings the open window forward. A new window gets a size it cannot be resized from, is owned by
 * "main" and stays hidden until it is centred.
 */
#include "app/child_windows.h"

#include <cmath>

namespace korvel::app {

const ChildWindowSpec& updates_window_spec() {
    static const ChildWindowSpec spec{"updates", "updates.html", "Check for Updates", 480, 360};
    return spec;
}

const ChildWindowSpec& about_window_spec() {
    static const ChildWindowSpec spec{"about", "about.html", "About", 420, 240};
    return spec;
}

// "main" is refused because it is the workspace window's label; isfinite rejects NaN and infinite
// sizes.
bool is_valid(const ChildWindowSpec& spec) {
    const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    return !spec.label.empty() && spec.label != "main" && !spec.page.empty() && !spec.title.empty() &&
           positive(spec.width) && positive(spec.height);
}

void bring_forward(platform::Window& window) {
    window.unminimize();
    window.show();
    window.focus();
}

std::optional<std::string> open_or_focus_window(platform::Platform& platform, const ChildWindowSpec& spec) {
    if (!is_valid(spec)) return "child window spec";
    if (auto existing = platform.find_window(spec.label)) {
        bring_forward(*existing);
        return std::nullopt;
    }
    // Child windows are owned by "main", so none is created without it.
    if (!platform.find_window("main")) return "the workspace window is not open";

    platform::WindowDescription d;
    d.label = spec.label;
    d.page = spec.page;
    d.title = spec.title;
    d.size = {spec.width, spec.height};
    // Equal minimum and maximum sizes hold the window at exactly its spec size, for example 480 by
    // 360 for updates.
    d.min_size = d.size;
    d.max_size = d.size;
    d.resizable = false;
    d.maximizable = false;
    d.minimizable = false;
    d.closable = true;
    d.focused = true;
    // Created hidden so that it appears only after the center call below.
    d.visible = false;
    d.centered = true;
    d.owner = "main";
    d.empty_menu = true;
    auto window = platform.create_window(d);
    if (!window) return "the " + spec.label + " window could not be created";

    // Centre again now that the window manager knows its owner and size.
    window->center();
    bring_forward(*window);
    return std::nullopt;
}

}  // namespace korvel::app
