// The service's own check of package bytes, used on every download and on
// the staged package at start-up.
#pragma once

#include "updater/package_digest.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::update_flow {

// True when `signature` (base64 of a minisign signature file) is a valid
// signature of `package` by `pubkey` (base64 of a minisign public-key file),
// and the first "version:" field of its trusted comment, if there is one,
// names `expected_version`: both trimmed of surrounding whitespace and of
// leading "v"s, then compared byte for byte. Never throws.
bool package_accepted(std::span<const std::uint8_t> package, std::string_view signature, std::string_view pubkey,
                      std::string_view expected_version);

// The same for a package whose digest is known: a prehashed signature costs
// only its Ed25519 checks.
bool package_accepted(const updater::HashedPackage& package, std::string_view signature, std::string_view pubkey,
                      std::string_view expected_version);

}  // namespace korvel::update_flow
