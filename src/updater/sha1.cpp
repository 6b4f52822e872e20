/*
 * Computes SHA-1 over a byte span. sha1_of starts from the standard five-word initial state and
 * lets for_each_padded_block hand over each padded 64-byte block, with the message length appended
 * big-endian. compress folds each block into the state in turn. The final state is written out
 * big-endian as the 20-byte digest.
 */
#include "updater/sha1.h"

#include "updater/padded_blocks.h"

#include <bit>

namespace korvel::updater {
namespace {

void compress(std::array<std::uint32_t, 5>& state, const std::uint8_t* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t{block[4 * i]} << 24 | std::uint32_t{block[4 * i + 1]} << 16 |
               std::uint32_t{block[4 * i + 2]} << 8 | std::uint32_t{block[4 * i + 3]};
    // Expands the 16 message words to 80: each new word is the XOR of four earlier words, rotated
    // left by one.
    for (int i = 16; i < 80; ++i) w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        // The round function and its constant change every 20 rounds: choice, parity, majority,
        // then parity again.
        if (i < 20) {
            f = (b & c) | (~b & d), k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d, k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d, k = 0xCA62C1D6u;
        }
        const std::uint32_t t = std::rotl(a, 5) + f + e + k + w[i];
        e = d, d = c, c = std::rotl(b, 30), b = a, a = t;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
}

}  // namespace

Sha1Digest sha1_of(std::span<const std::uint8_t> bytes) {
    std::array<std::uint32_t, 5> state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    for_each_padded_block(bytes, LengthOrder::BigEndian, [&](const std::uint8_t* block) { compress(state, block); });

    Sha1Digest digest;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (24 - 8 * j));
    return digest;
}

}  // namespace korvel::updater
