// The Content-Range of a partial answer ("bytes first-last/complete").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel::updater {

// `complete` is unknown for "bytes first-last/*".
struct ContentRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::optional<std::uint64_t> complete;
};

// Nothing when `value` is not of that form, or names a range that ends
// before it begins or beyond the complete length.
std::optional<ContentRange> parse_content_range(std::string_view value);

}  // namespace korvel::updater
