// Acceptance of a downloaded package: a valid minisign signature by the
// configured key and, when the signature names a version, the announced one.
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

}  // namespace korvel::updater
