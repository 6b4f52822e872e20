/*
 * Chooses where "main" first appears from the geometry file's text, the monitor list and the
 * window's current monitor. The saved "main" entry, whose integers must each fit their fields, is
 * used only while a corner of its rectangle lands on a monitor. Otherwise a small current monitor
 * gets the window maximized. Once the window is found, it is always shown last.
 */
#include "app/placement.h"

#include "json/strict_json.h"

#include <cmath>
#include <limits>

namespace korvel::app {
namespace {

// Takes only JSON integers that fit T. Unsigned ones are checked against T's maximum and signed
// ones against both ends, so a width of -1 or an x of 3000000000 is refused rather than wrapped.
template <class T>
bool read_integer(const nlohmann::json& entry, const char* key, T& out) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_number_integer()) return false;
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return false;
        out = static_cast<T>(v);
        return true;
    }
    const auto v = it->get<int64_t>();
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) || v > static_cast<int64_t>(std::numeric_limits<T>::max()))
        return false;
    out = static_cast<T>(v);
    return true;
}

bool point_on(int64_t x, int64_t y, const platform::MonitorRect& m) {
    // Half-open on both axes, so a point at left + width lies just past the monitor. The sums are
    // taken in int64_t and cannot overflow.
    return m.left <= x && x < int64_t{m.left} + m.width && m.top <= y && y < int64_t{m.top} + m.height;
}

uint32_t to_logical(uint32_t physical, double scale) {
    // 1080 physical pixels at scale 1.5 floor to 720, so a 1920 x 1080 monitor at 1.5 is small by
    // its height. A zero, negative, NaN, infinite or subnormal scale returns the value unchanged.
    if (!(scale > 0) || !std::isnormal(scale)) return physical;
    const double v = std::floor(physical / scale);
    return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0));
}

}  // namespace

std::optional<SavedPlacement> read_saved_placement(const nlohmann::json& entry) {
    if (!entry.is_object()) return std::nullopt;
    SavedPlacement p;
    auto maximized = entry.find("maximized");
    if (!read_integer(entry, "x", p.x) || !read_integer(entry, "y", p.y) || !read_integer(entry, "prev_x", p.prev_x) ||
        !read_integer(entry, "prev_y", p.prev_y) || !read_integer(entry, "width", p.width) ||
        !read_integer(entry, "height", p.height) || maximized == entry.end() || !maximized->is_boolean()) {
        return std::nullopt;
    }
    p.maximized = maximized->get<bool>();
    return p;
}

std::optional<SavedPlacement> read_saved_placement_file(std::string_view text) {
    const auto read = json::read_strict(text);
    if (!read || !read.value->is_object()) return std::nullopt;
    auto main = read.value->find("main");
    if (main == read.value->end()) return std::nullopt;
    return read_saved_placement(*main);
}

bool lies_on_a_monitor(const SavedPlacement& p, const std::vector<platform::MonitorRect>& monitors) {
    // An int32_t position plus a uint32_t size always fits in int64_t.
    const int64_t left = p.x, top = p.y, right = left + p.width, bottom = top + p.height;
    const int64_t corners[4][2] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
    for (const auto& corner : corners)
        for (const auto& monitor : monitors)
            if (point_on(corner[0], corner[1], monitor)) return true;
    return false;
}

bool is_small_screen(const platform::MonitorRect& monitor) {
    return to_logical(monitor.width, monitor.scale_factor) < 1280 || to_logical(monitor.height, monitor.scale_factor) < 800;
}

void place_main_window(platform::Platform& platform, const std::optional<std::string>& geometry_file) {
    auto window = platform.find_window("main");
    if (!window) return;
    // When the monitor list cannot be had it is empty, so no saved placement passes and only the
    // small-screen check remains.
    const auto monitors = platform.monitors().value_or(std::vector<platform::MonitorRect>{});

    std::optional<SavedPlacement> saved;
    if (geometry_file) saved = read_saved_placement_file(*geometry_file);

    if (saved && lies_on_a_monitor(*saved, monitors)) {
        // A maximized entry is positioned by prev_x and prev_y, given its saved size, and only
        // then maximized.
        window->set_position(saved->maximized ? platform::Position{saved->prev_x, saved->prev_y}
                                              : platform::Position{saved->x, saved->y});
        window->set_size({saved->width, saved->height});
        if (saved->maximized) window->maximize();
    } else if (auto monitor = window->current_monitor(); monitor && is_small_screen(*monitor)) {
        window->maximize();
    }
    window->show();
}

}  // namespace korvel::app
