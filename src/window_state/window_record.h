// The geometry record kept per window and the JSON file that holds them all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::window_state {

// Which parts of a record are maintained.
enum StateFlags : uint32_t {
    kSize = 1,
    kPosition = 2,
    kMaximized = 4,
    kVisible = 8,
    kDecorations = 16,
    kFullscreen = 32,
    kAllFlags = 63,
};

// Sizes and positions in physical pixels; the members in the file's order.
struct WindowRecord {
    uint32_t width = 0;    // inner width
    uint32_t height = 0;   // inner height
    int32_t x = 0;         // outer left edge
    int32_t y = 0;         // outer top edge
    int32_t prev_x = 0;    // last position of the window before it was maximized
    int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowRecord&) const = default;
};

// The largest geometry file that is read; a real one holds a few hundred bytes.
inline constexpr std::uint64_t kMaxWindowStateBytes = 1024 * 1024;

// Window label -> record.
using WindowRecords = std::map<std::string, WindowRecord>;

// Reads the file's text: one JSON object of records, each carrying all ten
// members with their JSON types (integers within the member's range for the
// first six, booleans for the rest); other members are ignored. Nothing when the
// text or any single record is unusable.
std::optional<WindowRecords> parse_window_records(std::string_view text);

// The file's text: two-space indentation, each record's members in the order of
// WindowRecord, ending with a newline.
std::string format_window_records(const WindowRecords& records);

}  // namespace korvel::window_state
