// The numeric version order of the start-up installation: is the staged
// package newer than the running application?
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace korvel::update_flow {

// Trims whitespace and leading "v"s, splits at ".", "-" and "+" (empty pieces
// count) and reads each piece's leading ASCII digits as a number (0 when there
// are none or the number does not fit in 64 bits). "1.2.3-beta.1" gives
// 1, 2, 3, 0, 1.
std::vector<std::uint64_t> version_key(std::string_view version);

// Compares number by number, the shorter key padded with zeros.
bool version_newer(std::string_view candidate, std::string_view running);

// Neither is newer: "v0.3" and "0.3.0" name the same version.
bool version_equal(std::string_view a, std::string_view b);

}  // namespace korvel::update_flow
