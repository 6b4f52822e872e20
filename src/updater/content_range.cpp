/*
 * Parses a Content-Range value into inclusive first and last offsets and an optional complete
 * length.
 */
#include "updater/content_range.h"

#include "updater/decimal.h"

namespace korvel::updater {
std::optional<ContentRange> parse_content_range(std::string_view value) {
    if (!value.starts_with("bytes ")) return std::nullopt;
    value.remove_prefix(6);
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    // The dash must come before the slash, so the first number is read before the second.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
    const auto first = parse_decimal(value.substr(0, dash));
    const auto last = parse_decimal(value.substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) return std::nullopt;
    ContentRange range{*first, *last, std::nullopt};
    const auto complete = value.substr(slash + 1);
    if (complete != "*") {
        range.complete = parse_decimal(complete);
        // The complete length must exceed last: "bytes 0-99/100" is accepted, "bytes 0-99/99" is
        // not.
        if (!range.complete || *range.complete <= *last) return std::nullopt;
    }
    return range;
}

}  // namespace korvel::updater
