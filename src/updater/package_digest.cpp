/*
 * Wraps libsodium's incremental BLAKE2b at its largest output length. The constructor checks
 * sodium_started and then starts a fresh state. blake2b_of passes a whole span through one hasher
 * in 1 MiB pieces.
 */
#include "updater/package_digest.h"
#include "updater/sodium_start.h"

#include <algorithm>
#include <stdexcept>

namespace korvel::updater {

Blake2bHasher::Blake2bHasher() {
    if (!sodium_started()) throw std::runtime_error("libsodium could not be initialised");
    reset();
}

// No key is given, so the result is the plain unkeyed hash of what is fed in.
void Blake2bHasher::reset() { crypto_generichash_blake2b_init(&state_, nullptr, 0, crypto_generichash_blake2b_BYTES_MAX); }

void Blake2bHasher::update(std::span<const std::uint8_t> piece) {
    crypto_generichash_blake2b_update(&state_, piece.data(), piece.size());
}

Blake2bDigest Blake2bHasher::finish() {
    Blake2bDigest digest{};
    crypto_generichash_blake2b_final(&state_, digest.data(), digest.size());
    return digest;
}

Blake2bDigest blake2b_of(std::span<const std::uint8_t> bytes) {
    Blake2bHasher hasher;
    // Hashing in 1 MiB steps gives the same digest as a single update over all the bytes.
    constexpr std::size_t kStep = 1 << 20;
    for (std::size_t offset = 0; offset < bytes.size(); offset += kStep)
        hasher.update(bytes.subspan(offset, std::min(kStep, bytes.size() - offset)));
    return hasher.finish();
}

}  // namespace korvel::updater
