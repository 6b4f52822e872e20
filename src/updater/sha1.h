// SHA-1 (RFC 3174): the whole-file checksum a control file names. It tells an
// assembly that went wrong from one that can go on to the signature check;
// it is not what makes a package trusted.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace korvel::updater {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest sha1_of(std::span<const std::uint8_t> bytes);

}  // namespace korvel::updater
