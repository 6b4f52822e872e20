/*
 * Converts between the per-window geometry map and its JSON text. Parsing goes through the strict
 * JSON reader and accepts the file only when every record yields all ten members; formatting
 * writes labels in map order with each record's members in a fixed order.
 */
#include "window_state/window_record.h"

#include "json/strict_json.h"

#include <limits>

namespace korvel::window_state {
namespace {

using Json = nlohmann::json;

// JSON integers only (10.0 is refused), within [low, high].
template <class T>
bool read_integer(const Json& record, const char* name, T& out) {
    auto it = record.find(name);
    if (it == record.end() || !it->is_number_integer()) return false;
    // For uint32_t this gives [0, 4294967295], so -1 or 5000000000 is refused; for int32_t,
    // 2147483648 arrives as unsigned and exceeds high.
    constexpr auto low = static_cast<int64_t>(std::numeric_limits<T>::min());
    constexpr auto high = static_cast<uint64_t>(std::numeric_limits<T>::max());
    if (it->is_number_unsigned()) {
        const auto value = it->get<uint64_t>();
        if (value > high) return false;
        out = static_cast<T>(value);
    } else {
        const auto value = it->get<int64_t>();
        // The value >= 0 test keeps a negative number from being cast to uint64_t, where it would
        // wrap to a huge value.
        if (value < low || (value >= 0 && static_cast<uint64_t>(value) > high)) return false;
        out = static_cast<T>(value);
    }
    return true;
}

bool read_bool(const Json& record, const char* name, bool& out) {
    auto it = record.find(name);
    if (it == record.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

std::optional<WindowRecord> read_record(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    WindowRecord r;
    // The && chain stops at the first missing or mistyped member, leaving r partly filled, but
    // then the whole record is discarded.
    const bool complete = read_integer(value, "width", r.width) && read_integer(value, "height", r.height) &&
                          read_integer(value, "x", r.x) && read_integer(value, "y", r.y) &&
                          read_integer(value, "prev_x", r.prev_x) && read_integer(value, "prev_y", r.prev_y) &&
                          read_bool(value, "maximized", r.maximized) && read_bool(value, "visible", r.visible) &&
                          read_bool(value, "decorated", r.decorated) && read_bool(value, "fullscreen", r.fullscreen);
    if (!complete) return std::nullopt;
    return r;
}

}  // namespace

std::optional<WindowRecords> parse_window_records(std::string_view text) {
    auto read = json::read_strict(text);
    if (!read || !read.value->is_object()) return std::nullopt;
    WindowRecords records;
    for (const auto& [label, value] : read.value->items()) {
        auto record = read_record(value);
        // One unusable record discards the whole file rather than keeping the others.
        if (!record) return std::nullopt;
        records.emplace(label, *record);
    }
    return records;
}

std::string format_window_records(const WindowRecords& records) {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (const auto& [label, r] : records) {
        nlohmann::ordered_json record;
        record["width"] = r.width;
        record["height"] = r.height;
        record["x"] = r.x;
        record["y"] = r.y;
        record["prev_x"] = r.prev_x;
        record["prev_y"] = r.prev_y;
        record["maximized"] = r.maximized;
        record["visible"] = r.visible;
        record["decorated"] = r.decorated;
        record["fullscreen"] = r.fullscreen;
        root[label] = std::move(record);
    }
    // ordered_json keeps insertion order, so members appear as assigned; invalid UTF-8 in a label
    // is replaced instead of making dump throw.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace korvel::window_state
