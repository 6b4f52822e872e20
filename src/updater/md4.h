// MD4 (RFC 1320): the strong block checksum of a control file. Weak as a
// cryptographic hash and used only to recognise blocks the installed file
// already holds; the package is trusted for its signature alone.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace korvel::updater {

using Md4Digest = std::array<std::uint8_t, 16>;

Md4Digest md4_of(std::span<const std::uint8_t> bytes);

}  // namespace korvel::updater
