/*
 * Reads the whole text with std::from_chars into 64 bits; empty text, a sign, overflow or any
 * leftover character such as "12a" gives nothing.
 */
#include "updater/decimal.h"

#include <charconv>

namespace korvel::updater {

std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace korvel::updater
