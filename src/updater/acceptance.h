// Acceptance of package bytes: a valid minisign signature by the configured
// key and, when the signature names a version, the announced one. Two checks
// live here: the updater's at the end of every download, with its failure
// texts, and the service's own yes or no on every download and on the staged
// package at start-up.
#pragma once

#include "updater/error.h"
#include "updater/offer.h"
#include "updater/package_digest.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace korvel::updater {

struct AcceptanceInput {
    std::string_view pubkey;             // base64 of the minisign public-key file
    std::string_view signature;          // base64 of the minisign signature file
    std::string_view announced_version;  // the version the endpoint announced
    bool require_signed_version = false;
};

// Succeeds when the package is accepted, fails otherwise. The
// checks run in this order: decode and parse the key, decode and parse the
// signature, key id, signature over the package and global signature (all
// class Signature), then the version binding (class Other): the first
// "version:" field of the trusted comment must equal the announced version as
// a semantic version (leading "v"s removed), or byte for byte when either does
// not parse; without such a field the package is accepted unless
// require_signed_version is set. Pure computation, any thread; the package is
// read in place, never copied.
Status accept_package(const AcceptanceInput& input, std::span<const std::uint8_t> package);

// The same for a package whose digest is known: no byte is hashed again.
Status accept_package(const AcceptanceInput& input, const HashedPackage& package);

// The same for a package known only by its BLAKE2b-512 digest (hashed while
// it was read, never held whole), for a prehashed signature ("ED"). A
// signature over the bytes themselves cannot be checked from a digest: it
// fails with "The signature verification failed".
Status accept_package_digest(const AcceptanceInput& input, const Blake2bDigest& digest);

// The same with the offer's key, signature, version and requireSignedVersion.
Status accept_package(const UpdateOffer& offer, const HashedPackage& package);

// The service's check: true when `signature` (base64 of a minisign signature
// file) is a valid signature of `package` by `pubkey` (base64 of a minisign
// public-key file), and the first "version:" field of its trusted comment, if
// there is one, names `expected_version`: both trimmed of surrounding
// whitespace and of leading "v"s, then compared byte for byte. Never throws.
bool package_accepted(std::span<const std::uint8_t> package, std::string_view signature, std::string_view pubkey,
                      std::string_view expected_version);

// The same for a package whose digest is known: a prehashed signature costs
// only its Ed25519 checks.
bool package_accepted(const HashedPackage& package, std::string_view signature, std::string_view pubkey,
                      std::string_view expected_version);

}  // namespace korvel::updater
