// Byte ranges of a package: what is still missing of it, and how it is asked for.
#pragma once

#include "updater/block_map.h"
#include "updater/control_file.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace korvel::updater {

// The bytes first..last, both included.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    std::uint64_t size() const { return last - first + 1; }
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The bytes of the blocks the installed file does not hold, in order, with
// adjacent blocks merged into one range.
std::vector<ByteRange> missing_ranges(const ControlFile& control, const BlockMap& map);

// The value of a Range header asking for `ranges` ("bytes=0-99,200-299").
std::string range_header(std::span<const ByteRange> ranges);

// `ranges` (in order, disjoint) without the bytes of `taken` (any order).
std::vector<ByteRange> subtract(const std::vector<ByteRange>& ranges, std::vector<ByteRange> taken);

}  // namespace korvel::updater
