/*
 * Turns the blocks left unmapped into merged inclusive byte ranges, renders them as an HTTP Range
 * header value, and removes from them ranges already received.
 */
#include "updater/byte_ranges.h"

#include <algorithm>

namespace korvel::updater {

std::vector<ByteRange> missing_ranges(const ControlFile& control, const BlockMap& map) {
    std::vector<ByteRange> ranges;
    for (std::size_t block = 0; block < control.block_count(); ++block) {
        if (map.source[block] != BlockMap::kAbsent) continue;
        const std::uint64_t first = control.block_begin(block), last = control.block_end(block) - 1;
        // Adjacent missing blocks merge: with 4096-byte blocks, missing blocks 2 and 3 give one
        // range, 8192-16383.
        if (!ranges.empty() && ranges.back().last + 1 == first)
            ranges.back().last = last;
        else
            ranges.push_back({first, last});
    }
    return ranges;
}

std::string range_header(std::span<const ByteRange> ranges) {
    std::string text = "bytes=";
    for (const auto& range : ranges) {
        // The first range is recognized by its address, so a comma goes before every range but
        // that one.
        if (&range != ranges.data()) text += ',';
        text += std::to_string(range.first) + '-' + std::to_string(range.last);
    }
    return text;
}

std::vector<ByteRange> subtract(const std::vector<ByteRange>& ranges, std::vector<ByteRange> taken) {
    // Once taken is sorted by start, the cursor over it only moves forward, because `ranges` is in
    // order too.
    std::sort(taken.begin(), taken.end(), [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> left;
    auto cut = taken.begin();
    for (ByteRange range : ranges) {
        while (cut != taken.end() && cut->last < range.first) ++cut;
        bool whole_gone = false;
        for (auto t = cut; t != taken.end() && t->first <= range.last; ++t) {
            // Keeps the part before each overlapping taken range and moves the start past it: 0-99
            // minus 10-19 and 50-59 gives 0-9, 20-49 and 60-99.
            if (t->first > range.first) left.push_back({range.first, t->first - 1});
            if (t->last >= range.last) {
                whole_gone = true;
                break;
            }
            range.first = std::max(range.first, t->last + 1);
        }
        if (!whole_gone) left.push_back(range);
    }
    return left;
}

}  // namespace korvel::updater
