// Where the workspace window "main" first appears: at its saved geometry when
// that still lies on a monitor, else centred at its configured size, maximized
// on small screens.
#pragma once

#include "platform/platform.h"

#include <optional>
#include <string>
#include <vector>

namespace korvel::app {

// The "main" entry of ".window-state.json" as the placement reads it.
struct SavedPlacement {
    int32_t x = 0;
    int32_t y = 0;
    int32_t prev_x = 0;
    int32_t prev_y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool maximized = false;
};

// Reads the entry of one window; nothing when a member is missing, of another
// JSON type or out of range.
std::optional<SavedPlacement> read_saved_placement(const nlohmann::json& entry);

// Reads the "main" entry of the geometry file's text; nothing on any problem.
std::optional<SavedPlacement> read_saved_placement_file(std::string_view text);

// True when any corner of the saved rectangle lies on any monitor.
bool lies_on_a_monitor(const SavedPlacement& placement, const std::vector<platform::MonitorRect>& monitors);

// True when the monitor is smaller than 1280 x 800 logical pixels.
bool is_small_screen(const platform::MonitorRect& monitor);

// Places and shows "main" (the setup hook's last step). `geometry_file` is the
// text of ".window-state.json" as read at start; nothing means there is no
// saved placement.
void place_main_window(platform::Platform& platform, const std::optional<std::string>& geometry_file);

}  // namespace korvel::app
