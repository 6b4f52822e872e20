/*
 * Parses a zsync control file and checks a package against one. Parsing splits the text at the
 * first empty line, reads the header's "Name: value" lines and checks the required fields and
 * their bounds. It then unpacks the fixed-size per-block records into the weak and strong vectors.
 * describes_package recomputes each block's weak and MD4 checksums over a zero-padded copy, then
 * compares them and the whole package's SHA-1.
 */
#include "updater/control_file.h"

#include "updater/decimal.h"

#include "updater/md4.h"
#include "updater/rolling_checksum.h"
#include "updater/updater.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace korvel::updater {
namespace {

// The header of a real control file is a few hundred bytes.
constexpr std::size_t kMaxHeaderBytes = 64 * 1024;

Failure refused(const std::string& why) { return {FailureClass::Other, "the control file " + why}; }

// A number of the header: at most 20 digits.
std::optional<std::uint64_t> header_number(std::string_view text) {
    // Longer text is refused before parse_decimal sees it. Twenty digits is the length of the
    // largest 64-bit value.
    return text.size() > 20 ? std::nullopt : parse_decimal(text);
}

std::optional<HashLengths> parse_hash_lengths(std::string_view text) {
    unsigned values[3];
    for (int i = 0; i < 3; ++i) {
        // The first two values end at a comma, the third at the end of the text: "2,2,3" gives seq
        // 2, weak 2, strong 3.
        const auto comma = i < 2 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return std::nullopt;
        const auto value = header_number(text.substr(0, comma));
        // The > 16 test keeps each value in range for the cast to unsigned, before the narrower
        // bounds below.
        if (!value || *value > 16) return std::nullopt;
        values[i] = static_cast<unsigned>(*value);
        // min() covers the third step, where comma + 1 lies past the end of the text.
        text.remove_prefix(std::min(text.size(), comma + 1));
    }
    const HashLengths lengths{values[0], values[1], values[2]};
    if (lengths.seq_matches < 1 || lengths.seq_matches > 2) return std::nullopt;
    if (lengths.weak_bytes < 1 || lengths.weak_bytes > 4) return std::nullopt;
    if (lengths.strong_bytes < 3 || lengths.strong_bytes > 16) return std::nullopt;
    return lengths;
}

std::optional<Sha1Digest> parse_sha1(std::string_view text) {
    Sha1Digest digest;
    if (text.size() != 2 * digest.size()) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        // Each byte comes from two hex digits of either case. from_chars must consume exactly both
        // of them.
        const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, digest[i], 16);
        if (error != std::errc() || end != text.data() + 2 * i + 2) return std::nullopt;
    }
    return digest;
}

}  // namespace

Result<ControlFile> parse_control_file(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kMaxControlFileBytes) return refused("is larger than " + std::to_string(kMaxControlFileBytes) + " bytes");
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Only the first kMaxHeaderBytes plus two bytes are searched for the empty line, so a longer
    // header is refused without scanning the whole file.
    const auto header_end = text.substr(0, kMaxHeaderBytes + 2).find("\n\n");
    if (header_end == std::string_view::npos) return refused("has no header ending in an empty line");

    std::optional<std::uint64_t> length, block_size;
    std::optional<HashLengths> hash_lengths;
    std::optional<Sha1Digest> sha1;
    bool versioned = false;
    std::set<std::string_view> seen;
    // The header keeps its final newline, so every line, the last included, ends in '\n' and
    // find() never returns npos.
    std::string_view header = text.substr(0, header_end + 1);
    while (!header.empty()) {
        const auto newline = header.find('\n');
        const std::string_view line = header.substr(0, newline);
        header.remove_prefix(newline + 1);
        const auto colon = line.find(": ");
        if (colon == std::string_view::npos || colon == 0) return refused("has a header line without \"Name: value\"");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 2);
        // The set holds views into the input, which stays alive for the whole parse. Only URL may
        // repeat.
        if (!seen.insert(name).second && name != "URL") return refused("names " + std::string(name) + " twice");
        // Names other than these, such as Filename and URL, are accepted and ignored.
        if (name == "zsync") {
            versioned = true;
        } else if (name == "Length") {
            if (!(length = header_number(value))) return refused("has a Length that is not a number");
        } else if (name == "Blocksize") {
            if (!(block_size = header_number(value))) return refused("has a Blocksize that is not a number");
        } else if (name == "Hash-Lengths") {
            if (!(hash_lengths = parse_hash_lengths(value))) return refused("has unusable Hash-Lengths");
        } else if (name == "SHA-1") {
            if (!(sha1 = parse_sha1(value))) return refused("has a SHA-1 that is not 40 hex digits");
        }
    }
    // The zsync line must both appear and be the first line of the file.
    if (!versioned || !text.starts_with("zsync: ")) return refused("does not begin with its \"zsync:\" line");
    if (!length || !block_size || !hash_lengths || !sha1)
        return refused("lacks one of Length, Blocksize, Hash-Lengths and SHA-1");
    if (*length == 0 || *length > kMaxPackageBytes) return refused("has a Length beyond what a package may be");
    // Blocksize 4096 passes. 3000 fails as no power of two, and 2 MiB fails the upper bound.
    if (*block_size < kMinBlockSize || *block_size > kMaxBlockSize || !std::has_single_bit(*block_size))
        return refused("has a Blocksize that is not a power of two between 256 and 1 MiB");

    // Rounded up: Length 10000 with Blocksize 4096 gives 3 blocks, the last one holding 1808
    // bytes.
    const std::uint64_t blocks = (*length + *block_size - 1) / *block_size;
    const std::size_t record = hash_lengths->weak_bytes + hash_lengths->strong_bytes;
    const std::string_view records = text.substr(header_end + 2);
    // The records must fill exactly `blocks` whole records: 3 blocks with weak 4 and strong 16
    // need 60 bytes, no more and no less.
    if (records.size() / record != blocks || records.size() % record != 0)
        return refused("holds " + std::to_string(records.size()) + " bytes of block checksums where " +
                       std::to_string(blocks) + " blocks need " + std::to_string(blocks * record));

    ControlFile control;
    control.length = *length;
    control.block_size = static_cast<std::uint32_t>(*block_size);
    control.hash_lengths = *hash_lengths;
    control.sha1 = *sha1;
    control.weak.resize(blocks);
    control.strong.resize(blocks * hash_lengths->strong_bytes);
    const auto* at = reinterpret_cast<const std::uint8_t*>(records.data());
    for (std::size_t i = 0; i < blocks; ++i) {
        std::uint32_t weak = 0;
        // The weak bytes are read big-endian into the low end: the two bytes 1 and 2 give 258.
        for (unsigned j = 0; j < hash_lengths->weak_bytes; ++j) weak = weak << 8 | *at++;
        control.weak[i] = weak;
        std::copy_n(at, hash_lengths->strong_bytes, control.strong.begin() + i * hash_lengths->strong_bytes);
        at += hash_lengths->strong_bytes;
    }
    return control;
}

Status describes_package(const ControlFile& control, std::span<const std::uint8_t> package) {
    if (package.size() != control.length)
        return refused("names a length of " + std::to_string(control.length) + " bytes, the package has " +
                       std::to_string(package.size()));
    // One block-sized buffer serves every block. fill() zeroes its tail, so the short last block
    // is checksummed padded with zeros, as the file records it.
    std::vector<std::uint8_t> block(control.block_size);
    for (std::size_t i = 0; i < control.block_count(); ++i) {
        const auto bytes = package.subspan(control.block_begin(i), control.block_end(i) - control.block_begin(i));
        std::fill(std::copy(bytes.begin(), bytes.end(), block.begin()), block.end(), 0);
        const Md4Digest strong = md4_of(block);
        // The recomputed rolling value is cut by the mask to the bytes the file keeps before it is
        // compared.
        const bool weak_ok = (RollingChecksum(block).value() & weak_mask(control.hash_lengths.weak_bytes)) == control.weak[i];
        if (!weak_ok || !std::equal(control.strong_of(i).begin(), control.strong_of(i).end(), strong.begin()))
            return refused("does not match block " + std::to_string(i) + " of the package");
    }
    // The SHA-1 of the whole package is checked only after every block has matched, so a block
    // difference is reported first.
    if (sha1_of(package) != control.sha1) return refused("names another SHA-1 than the package's");
    return {};
}

}  // namespace korvel::updater
