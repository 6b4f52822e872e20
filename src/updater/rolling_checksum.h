// The weak block checksum of a control file: over a window of n bytes x[0..n),
// a = sum of x[i] and b = sum of (n - i) * x[i], both modulo 2^16, written as
// the four bytes a (big-endian) then b (big-endian). It rolls: moving the
// window one byte on costs a few additions.
#pragma once

#include <cstdint>
#include <span>

namespace korvel::updater {

class RollingChecksum {
public:
    explicit RollingChecksum(std::span<const std::uint8_t> window) : size_(static_cast<std::uint32_t>(window.size())) {
        for (std::size_t i = 0; i < window.size(); ++i) {
            a_ += window[i];
            b_ += static_cast<std::uint32_t>(window.size() - i) * window[i];
        }
    }

    // Drops `out` (the window's first byte) and takes in `in` after its last.
    void roll(std::uint8_t out, std::uint8_t in) {
        a_ += in - out;
        b_ += a_ - size_ * out;
    }

    // a and b as the four bytes a, b; a control file keeps the low `bytes` of them.
    std::uint32_t value() const { return (a_ & 0xFFFF) << 16 | (b_ & 0xFFFF); }

private:
    std::uint32_t size_;
    std::uint32_t a_ = 0;
    std::uint32_t b_ = 0;
};

// The mask that keeps what a control file stores of a weak checksum.
inline std::uint32_t weak_mask(unsigned bytes) { return bytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

}  // namespace korvel::updater
