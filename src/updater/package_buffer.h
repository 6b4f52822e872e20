// The buffer a package is downloaded into.
#pragma once

#include <cstdint>
#include <sys/mman.h>
#include <vector>

namespace korvel::updater {

// Reserves room for a package of `size` bytes and asks for the room in 2 MiB
// pages where the system allows it: a large package then arrives with a few
// hundred page faults instead of one per 4 KiB, which is a good part of the
// cost of receiving it into memory. The request is advice; if it is refused,
// nothing changes.
inline void reserve_package_buffer(std::vector<std::uint8_t>& buffer, std::uint64_t size) {
    buffer.reserve(static_cast<std::size_t>(size));
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (begin + buffer.capacity()) & ~(kHugePage - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace korvel::updater
