/*
 * Sorts block numbers by weak key, then by strong checksum(s), so a scan finds candidates with one
 * binary search on the key and narrows them with two more on the strong checksums. A bit filter
 * over hashed keys, filled in the constructor, lets may_hold() rule out most keys before any
 * search.
 */
#include "updater/block_index.h"

#include "updater/rolling_checksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace korvel::updater {

BlockIndex::BlockIndex(const ControlFile& control) : control_(control) {
    const std::size_t blocks = control.block_count();
    // Pairs need a next block, so with seq_matches 2 the last block gets no entry of its own: 5
    // blocks give entries 0..3. Fewer than 2 blocks fall back to single entries.
    pairs_ = control.hash_lengths.seq_matches == 2 && blocks >= 2;
    entries_.resize(pairs_ ? blocks - 1 : blocks);
    for (std::uint32_t i = 0; i < entries_.size(); ++i) entries_[i] = i;
    std::sort(entries_.begin(), entries_.end(), [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });

    // More than 8 bits per entry and never fewer than 2^16 bits: 1000 entries give bit_width 10,
    // plus 3 is 13, raised to 16, so 1024 words of 64 bits.
    filter_bits_ = std::max(16, static_cast<int>(std::bit_width(entries_.size())) + 3);
    filter_.assign((std::size_t{1} << filter_bits_) / 64, 0);
    for (const std::uint32_t i : entries_) {
        const std::uint64_t slot = filter_slot(key_of(i));
        filter_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }
}

std::uint32_t BlockIndex::mask() const { return weak_mask(control_.hash_lengths.weak_bytes); }

std::uint64_t BlockIndex::key_of(std::uint32_t entry) const {
    // For pairs, the first block's weak checksum fills the high 32 bits and the next block's the
    // low ones, so sorting by key sorts by both.
    return pairs_ ? std::uint64_t{control_.weak[entry]} << 32 | control_.weak[entry + 1] : control_.weak[entry];
}

bool BlockIndex::may_hold(std::uint64_t key) const {
    const std::uint64_t slot = filter_slot(key);
    return filter_[slot / 64] >> (slot % 64) & 1;
}

std::span<const std::uint32_t> BlockIndex::with_key(std::uint64_t key) const {
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), key,
                                        [this](std::uint32_t e, std::uint64_t k) { return key_of(e) < k; });
    // Entries sort by key first, so lower_bound finds the start of the run and a linear walk finds
    // its end.
    auto last = first;
    while (last != entries_.end() && key_of(*last) == key) ++last;
    return {first, last};
}

std::span<const std::uint32_t> BlockIndex::with_strong(std::span<const std::uint32_t> candidates, const Md4Digest& first,
                                                       const Md4Digest& second) const {
    const unsigned n = control_.hash_lengths.strong_bytes;
    const auto compare = [&](std::uint32_t e) {
        if (const int c = std::memcmp(control_.strong_of(e).data(), first.data(), n); c != 0 || !pairs_) return c;
        return std::memcmp(control_.strong_of(e + 1).data(), second.data(), n);
    };
    // Within one key, entries sort by the same memcmp order used here, so the matches form one
    // contiguous run.
    const auto lo = std::partition_point(candidates.begin(), candidates.end(), [&](std::uint32_t e) { return compare(e) < 0; });
    const auto hi = std::partition_point(lo, candidates.end(), [&](std::uint32_t e) { return compare(e) == 0; });
    return {lo, hi};
}

bool BlockIndex::less(std::uint32_t a, std::uint32_t b) const {
    if (key_of(a) != key_of(b)) return key_of(a) < key_of(b);
    const unsigned n = control_.hash_lengths.strong_bytes;
    if (const int c = std::memcmp(control_.strong_of(a).data(), control_.strong_of(b).data(), n); c != 0) return c < 0;
    // Ties on the first strong checksum of a pair are broken by the next block's, as with_strong()
    // compares them.
    return pairs_ && std::memcmp(control_.strong_of(a + 1).data(), control_.strong_of(b + 1).data(), n) < 0;
}

std::uint64_t BlockIndex::filter_slot(std::uint64_t key) const {
    // Multiplies the key and keeps the top filter_bits_ bits, so the slot is always below
    // 2^filter_bits_.
    return (key * 0x9E3779B97F4A7C15ull) >> (64 - filter_bits_);
}

}  // namespace korvel::updater
