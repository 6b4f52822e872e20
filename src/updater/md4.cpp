/*
 * Computes an MD4 digest. for_each_padded_block hands over the input as padded blocks with the
 * length appended little-endian. compress mixes each block's sixteen words into a four-word
 * running state, in three rounds of sixteen steps. md4_of then writes the final state out low byte
 * first.
 */
#include "updater/md4.h"

#include "updater/padded_blocks.h"

#include <bit>

namespace korvel::updater {
namespace {

// Little-endian load: the bytes 01 02 03 04 give 0x04030201.
std::uint32_t load_le(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void compress(std::array<std::uint32_t, 4>& state, const std::uint8_t* block) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = load_le(block + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

    const auto f = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (~x & z); };
    const auto g = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) | (x & z) | (y & z); };
    const auto h = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };

    constexpr int kShift1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t t = std::rotl(a + f(b, c, d) + x[i], kShift1[i % 4]);
        // The registers rotate so each step's result becomes b; over four steps every register is
        // replaced once.
        a = d, d = c, c = b, b = t;
    }
    constexpr int kShift2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        // The words are taken by column: i = 0..3 uses words 0, 4, 8, 12, then i = 4 starts again
        // at word 1.
        const int k = (i % 4) * 4 + i / 4;
        const std::uint32_t t = std::rotl(a + g(b, c, d) + x[k] + 0x5A827999u, kShift2[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    constexpr int kShift3[4] = {3, 9, 11, 15};
    constexpr int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t t = std::rotl(a + h(b, c, d) + x[kOrder3[i]] + 0x6ED9EBA1u, kShift3[i % 4]);
        a = d, d = c, c = b, b = t;
    }
    // The block's result is added onto the state rather than replacing it.
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

}  // namespace

Md4Digest md4_of(std::span<const std::uint8_t> bytes) {
    std::array<std::uint32_t, 4> state = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u};
    for_each_padded_block(bytes, LengthOrder::LittleEndian, [&](const std::uint8_t* block) { compress(state, block); });

    Md4Digest digest;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state[i] >> (8 * j));
    return digest;
}

}  // namespace korvel::updater
