// The control file published beside a package (`<package>.zsync`, as zsyncmake
// writes it): the package's length and SHA-1, and per block of the package a
// weak rolling checksum and a strong (MD4) checksum, both truncated. It only
// says which bytes the installed application file may already hold; nothing
// in it is trusted.
//
// Layout: header lines "Name: value" ("zsync:", "Filename:", "Blocksize:",
// "Length:", "Hash-Lengths: seq,weak,strong", "URL:", "SHA-1:", ...), an empty
// line, then for each block its weak checksum (the last `weak` bytes of the
// four big-endian bytes a, b; see rolling_checksum.h) and the first `strong`
// bytes of its MD4. The last block is checksummed padded with zeros.
#pragma once

#include "result/result.h"
#include "updater/sha1.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvel::updater {

// A control file larger than this is not read.
inline constexpr std::size_t kMaxControlFileBytes = 8 * 1024 * 1024;
// Blocks smaller or larger than these are refused: the per-block records
// then stay a small part of the package, and the scan window a small buffer.
inline constexpr std::uint32_t kMinBlockSize = 256;
inline constexpr std::uint32_t kMaxBlockSize = 1024 * 1024;

struct HashLengths {
    unsigned seq_matches = 1;  // 1, or 2 when a block counts only with its neighbour
    unsigned weak_bytes = 4;   // 1..4
    unsigned strong_bytes = 16;  // 3..16
};

struct ControlFile {
    std::uint64_t length = 0;      // of the package, 1..kMaxPackageBytes
    std::uint32_t block_size = 0;  // a power of two within the bounds above
    HashLengths hash_lengths;
    Sha1Digest sha1{};
    std::vector<std::uint32_t> weak;   // per block, truncated like the file
    std::vector<std::uint8_t> strong;  // per block, strong_bytes each

    std::size_t block_count() const { return weak.size(); }
    std::span<const std::uint8_t> strong_of(std::size_t block) const {
        return std::span(strong).subspan(block * hash_lengths.strong_bytes, hash_lengths.strong_bytes);
    }
    // The package bytes the block covers (the last one may be short).
    std::uint64_t block_begin(std::size_t block) const { return std::uint64_t{block} * block_size; }
    std::uint64_t block_end(std::size_t block) const {
        return std::min<std::uint64_t>(length, block_begin(block) + block_size);
    }
};

// Reads a control file; a failure (class Other) names what is wrong with it.
// A file whose block records do not exactly fill what follows the header for
// its Length and Blocksize is refused, so the records read never outnumber
// what the file holds.
Result<ControlFile> parse_control_file(std::span<const std::uint8_t> text);

// Whether `package` is the package `control` describes: its length, its
// SHA-1 and the checksums of every block. The failure names the first
// difference.
Status describes_package(const ControlFile& control, std::span<const std::uint8_t> package);

}  // namespace korvel::updater
