// Whole numbers as the updater reads them from headers and control files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvel::updater {

// The value of a text of decimal digits only (no sign, no blanks) that fits
// 64 bits; nothing for anything else.
std::optional<std::uint64_t> parse_decimal(std::string_view text);

}  // namespace korvel::updater
