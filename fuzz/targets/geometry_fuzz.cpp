// ".window-state.json", read by the window geometry component and by the
// initial placement of "main". Records that were read survive a save; the
// placement, which asks for less, accepts every "main" record the component
// accepts and reads the same numbers; testing the placement against monitors
// made of the same bytes never overflows.
#include "fuzz_target.h"

#include "app/placement.h"
#include "window_state/window_record.h"

#include <cstring>

using namespace korvel;

namespace {

template <class T>
T take(std::string_view& bytes) {
    T value{};
    const std::size_t n = std::min(sizeof(T), bytes.size());
    std::memcpy(&value, bytes.data(), n);
    bytes.remove_prefix(n);
    return value;
}

}  // namespace

KORVEL_FUZZ_TARGET(geometry) {
    const auto text = fuzz::as_text(data, size);
    const auto records = window_state::parse_window_records(text);
    const auto placement = app::read_saved_placement_file(text);

    if (records) {
        const std::string saved = window_state::format_window_records(*records);
        const auto again = window_state::parse_window_records(saved);
        KORVEL_FUZZ_CHECK(again.has_value() && *again == *records);
        KORVEL_FUZZ_CHECK(window_state::format_window_records(*again) == saved);

        if (auto main = records->find("main"); main != records->end()) {
            KORVEL_FUZZ_CHECK(placement.has_value());
            const auto& r = main->second;
            KORVEL_FUZZ_CHECK(placement->x == r.x && placement->y == r.y && placement->prev_x == r.prev_x &&
                              placement->prev_y == r.prev_y && placement->width == r.width &&
                              placement->height == r.height && placement->maximized == r.maximized);
        }
    }

    if (placement) {
        // Monitors from the last bytes of the input: extreme edges included.
        std::string_view rest = text.size() > 72 ? text.substr(text.size() - 72) : text;
        std::vector<platform::MonitorRect> monitors;
        while (!rest.empty()) {
            platform::MonitorRect m;
            m.left = take<int32_t>(rest);
            m.top = take<int32_t>(rest);
            m.width = take<uint32_t>(rest);
            m.height = take<uint32_t>(rest);
            m.scale_factor = take<double>(rest);
            monitors.push_back(m);
        }
        const bool on_one = app::lies_on_a_monitor(*placement, monitors);
        KORVEL_FUZZ_CHECK(!on_one || !monitors.empty());
        for (const auto& m : monitors) (void)app::is_small_screen(m);
    }
    return 0;
}
