// The two small windows opened from the menu: "Check for Updates" and "About".
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>

namespace korvel::app {

// A window opened from the menu, one at most per label.
struct ChildWindowSpec {
    std::string label;
    std::string page;    // an embedded page
    std::string title;
    double width = 0;    // logical pixels
    double height = 0;
};

const ChildWindowSpec& updates_window_spec();  // "updates", "updates.html", 480 x 360
const ChildWindowSpec& about_window_spec();    // "about", "about.html", 420 x 240

// Valid when the label is neither empty nor "main", page and title are not
// empty, and the size is finite and greater than zero.
bool is_valid(const ChildWindowSpec& spec);

// Brings the window with the spec's label forward, or creates it: fixed size,
// a transient child of "main" without the application menu, centred. Returns
// an error text ("child window spec" for an invalid spec), or nothing on
// success.
std::optional<std::string> open_or_focus_window(platform::Platform& platform, const ChildWindowSpec& spec);

// Unminimizes, shows and focuses the window, in this order, whatever each
// request answers.
void bring_forward(platform::Window& window);

}  // namespace korvel::app
