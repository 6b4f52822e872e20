#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::updater {

// The bytes of a test's text, for the functions that read bytes.
inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace korvel::updater
