// The blocks of a control file, sorted for lookup by what a scan computes
// at an offset of the installed file: the weak checksum (of the block and,
// where the control file asks for two matches in a row, of the next one),
// then the strong checksums. An entry i stands for block i, or for blocks i
// and i + 1.
#pragma once

#include "updater/control_file.h"
#include "updater/md4.h"

#include <cstdint>
#include <span>
#include <vector>

namespace korvel::updater {

class BlockIndex {
public:
    explicit BlockIndex(const ControlFile& control);

    // Entries stand for pairs of blocks.
    bool pairs() const { return pairs_; }
    // What the control file keeps of a weak checksum.
    std::uint32_t mask() const;
    // The weak checksums of an entry, as one key.
    std::uint64_t key_of(std::uint32_t entry) const;
    // False when no entry has `key`; true says only that one may.
    bool may_hold(std::uint64_t key) const;
    // The entries whose weak checksums are `key`.
    std::span<const std::uint32_t> with_key(std::uint64_t key) const;
    // Of `candidates` (from with_key()), those whose strong checksums are
    // the given ones (`second` counts for pairs only): a run, since entries
    // sort by them after the key.
    std::span<const std::uint32_t> with_strong(std::span<const std::uint32_t> candidates, const Md4Digest& first,
                                               const Md4Digest& second) const;
    // Position of an entry in the sorted order, to remember runs already taken.
    std::size_t position(const std::uint32_t* entry) const { return static_cast<std::size_t>(entry - entries_.data()); }
    std::size_t size() const { return entries_.size(); }

private:
    bool less(std::uint32_t a, std::uint32_t b) const;
    std::uint64_t filter_slot(std::uint64_t key) const;

    const ControlFile& control_;
    bool pairs_ = false;
    std::vector<std::uint32_t> entries_;
    // One bit per slot of the keys' hashes: most offsets are ruled out here.
    int filter_bits_ = 16;
    std::vector<std::uint64_t> filter_;
};

}  // namespace korvel::updater
