// The message padding MD4 and SHA-1 share: the bytes, then 0x80, zeros, and
// the length in bits as eight bytes, to a multiple of 64 bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace korvel::updater {

enum class LengthOrder { LittleEndian, BigEndian };

// Hands `bytes` and their padding to `compress`, one 64-byte block at a time.
template <class Compress>
void for_each_padded_block(std::span<const std::uint8_t> bytes, LengthOrder order, Compress&& compress) {
    const std::size_t whole = bytes.size() / 64 * 64;
    for (std::size_t at = 0; at < whole; at += 64) compress(bytes.data() + at);

    std::uint8_t tail[128] = {};
    const std::size_t rest = bytes.size() - whole;
    if (rest) std::memcpy(tail, bytes.data() + whole, rest);
    tail[rest] = 0x80;
    const std::size_t tail_size = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    for (int i = 0; i < 8; ++i) {
        const std::size_t at = order == LengthOrder::LittleEndian ? tail_size - 8 + i : tail_size - 1 - i;
        tail[at] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    for (std::size_t at = 0; at < tail_size; at += 64) compress(tail + at);
}

}  // namespace korvel::updater
