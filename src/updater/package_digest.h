// The BLAKE2b-512 digest that a prehashed minisign signature signs, and package
// bytes that travel with the digest of exactly those bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <sodium.h>

namespace korvel::updater {

using Blake2bDigest = std::array<std::uint8_t, crypto_generichash_blake2b_BYTES_MAX>;

// Hashes bytes piece by piece, as they arrive or are read.
class Blake2bHasher {
public:
    Blake2bHasher();
    void update(std::span<const std::uint8_t> piece);
    Blake2bDigest finish();
    // Starts again as if nothing had been hashed.
    void reset();

private:
    crypto_generichash_blake2b_state state_;
};

// The digest of `bytes`, in one pass.
Blake2bDigest blake2b_of(std::span<const std::uint8_t> bytes);

// Package bytes and their digest. The bytes cannot be changed through this
// type, so the digest stays theirs: whoever checks the same package again (the
// service before staging, the install command) reuses it instead of hashing
// hundreds of MiB once more.
class HashedPackage {
public:
    HashedPackage() = default;
    // For bytes whose digest was taken while they arrived or were read.
    HashedPackage(std::vector<std::uint8_t> bytes, const Blake2bDigest& digest)
        : bytes_(std::move(bytes)), digest_(digest) {}
    // Hashes `bytes` once.
    static HashedPackage hash(std::vector<std::uint8_t> bytes) {
        const Blake2bDigest digest = blake2b_of(bytes);
        return {std::move(bytes), digest};
    }

    std::span<const std::uint8_t> bytes() const { return bytes_; }
    const Blake2bDigest& digest() const { return digest_; }
    std::size_t size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
    Blake2bDigest digest_{};
};

}  // namespace korvel::updater
