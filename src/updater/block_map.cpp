#include "updater/block_map.h"

#include "updater/md4.h"
#include "updater/rolling_checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

namespace korvel::updater {
namespace {

// The installed file is read in pieces of this size (plus the scan window).
constexpr std::size_t kReadPiece = 4 * 1024 * 1024;

// The blocks, sorted for lookup by what the scan computes at an offset: the
// weak checksum (of the block and, with two matches in a row, of the next),
// then the strong checksums. An entry i stands for block i, or for blocks i
// and i + 1.
class BlockIndex {
public:
    explicit BlockIndex(const ControlFile& control) : control_(control) {
        const std::size_t blocks = control.block_count();
        pairs_ = control.hash_lengths.seq_matches == 2 && blocks >= 2;
        entries_.resize(pairs_ ? blocks - 1 : blocks);
        for (std::uint32_t i = 0; i < entries_.size(); ++i) entries_[i] = i;
        std::sort(entries_.begin(), entries_.end(), [this](std::uint32_t a, std::uint32_t b) { return less(a, b); });

        filter_bits_ = std::max(16, static_cast<int>(std::bit_width(entries_.size())) + 3);
        filter_.assign((std::size_t{1} << filter_bits_) / 64, 0);
        for (const std::uint32_t i : entries_) {
            const std::uint64_t slot = filter_slot(key_of(i));
            filter_[slot / 64] |= std::uint64_t{1} << (slot % 64);
        }
    }

    bool pairs() const { return pairs_; }
    std::uint32_t mask() const { return weak_mask(control_.hash_lengths.weak_bytes); }

    std::uint64_t key_of(std::uint32_t block) const {
        return pairs_ ? std::uint64_t{control_.weak[block]} << 32 | control_.weak[block + 1] : control_.weak[block];
    }

    bool may_hold(std::uint64_t key) const {
        const std::uint64_t slot = filter_slot(key);
        return filter_[slot / 64] >> (slot % 64) & 1;
    }

    // The entries whose weak checksums are `key`.
    std::span<const std::uint32_t> with_key(std::uint64_t key) const {
        const auto first = std::lower_bound(entries_.begin(), entries_.end(), key,
                                            [this](std::uint32_t e, std::uint64_t k) { return key_of(e) < k; });
        auto last = first;
        while (last != entries_.end() && key_of(*last) == key) ++last;
        return {first, last};
    }

    // Of `candidates` (from with_key()), those whose strong checksums are
    // the given ones: a run, since entries sort by them after the key.
    std::span<const std::uint32_t> with_strong(std::span<const std::uint32_t> candidates, const Md4Digest& first,
                                               const Md4Digest& second) const {
        const auto compare = [&](std::uint32_t e) {
            const unsigned n = control_.hash_lengths.strong_bytes;
            if (const int c = std::memcmp(control_.strong_of(e).data(), first.data(), n); c != 0 || !pairs_) return c;
            return std::memcmp(control_.strong_of(e + 1).data(), second.data(), n);
        };
        const auto lo = std::partition_point(candidates.begin(), candidates.end(), [&](std::uint32_t e) { return compare(e) < 0; });
        const auto hi = std::partition_point(lo, candidates.end(), [&](std::uint32_t e) { return compare(e) == 0; });
        return {lo, hi};
    }

    // Position of an entry in the sorted order, to remember runs already taken.
    std::size_t position(const std::uint32_t* entry) const { return entry - entries_.data(); }
    std::size_t size() const { return entries_.size(); }

private:
    bool less(std::uint32_t a, std::uint32_t b) const {
        if (key_of(a) != key_of(b)) return key_of(a) < key_of(b);
        const unsigned n = control_.hash_lengths.strong_bytes;
        if (const int c = std::memcmp(control_.strong_of(a).data(), control_.strong_of(b).data(), n); c != 0) return c < 0;
        return pairs_ && std::memcmp(control_.strong_of(a + 1).data(), control_.strong_of(b + 1).data(), n) < 0;
    }

    std::uint64_t filter_slot(std::uint64_t key) const { return (key * 0x9E3779B97F4A7C15ull) >> (64 - filter_bits_); }

    const ControlFile& control_;
    bool pairs_ = false;
    std::vector<std::uint32_t> entries_;
    int filter_bits_ = 16;
    std::vector<std::uint64_t> filter_;
};

// The installed file, read forward in pieces, with the bytes from a given
// offset on at hand.
class FileWindow {
public:
    FileWindow(int fd, std::uint64_t size, std::size_t window) : fd_(fd), size_(size), buffer_(kReadPiece + window) {}

    // Makes [offset, offset + count) available (count within the window);
    // false when reading fails.
    bool hold(std::uint64_t offset, std::size_t count) {
        const std::uint64_t wanted = std::min(size_, offset + count);
        if (offset >= base_ && wanted <= base_ + filled_) return true;
        const std::size_t keep = offset < base_ + filled_ ? static_cast<std::size_t>(base_ + filled_ - offset) : 0;
        if (keep) std::memmove(buffer_.data(), buffer_.data() + (offset - base_), keep);
        base_ = offset;
        filled_ = keep;
        while (base_ + filled_ < wanted || (filled_ < buffer_.size() && base_ + filled_ < size_)) {
            const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, size_ - base_ - filled_));
            const ssize_t n = ::pread(fd_, buffer_.data() + filled_, room, static_cast<off_t>(base_ + filled_));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return base_ + filled_ >= wanted;
            filled_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    const std::uint8_t* at(std::uint64_t offset) const { return buffer_.data() + (offset - base_); }

private:
    int fd_;
    std::uint64_t size_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t base_ = 0;
    std::size_t filled_ = 0;
};

Failure read_failure(const std::filesystem::path& path, int error) {
    return {FailureClass::Reachability, "cannot read the installed application file " + path.string() + ": " + std::strerror(error)};
}

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::size_t BlockMap::found() const {
    return static_cast<std::size_t>(std::count_if(source.begin(), source.end(), [](std::uint64_t s) { return s != kAbsent; }));
}

Result<BlockMap> map_blocks(const ControlFile& control, const std::filesystem::path& installed) {
    BlockMap map;
    map.source.assign(control.block_count(), BlockMap::kAbsent);

    const int fd = ::open(installed.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return read_failure(installed, errno);
    const FdCloser closer{fd};
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) return read_failure(installed, errno);
    const auto size = static_cast<std::uint64_t>(end);

    const BlockIndex index(control);
    const std::size_t block = control.block_size;
    const std::size_t window = index.pairs() ? 2 * block : block;
    if (size < window || index.size() == 0) return map;

    FileWindow file(fd, size, window + 1);
    std::vector<bool> taken(index.size(), false);
    const std::uint32_t mask = index.mask();
    // Strong checksums that confirmed nothing, at most about four times the
    // file's bytes.
    std::uint64_t vain_budget = 4 * (size / block) + 4096;

    std::uint64_t offset = 0;
    std::optional<RollingChecksum> first, second;
    while (offset + window <= size) {
        if (!file.hold(offset, window + 1)) return read_failure(installed, EIO);
        const std::uint8_t* bytes = file.at(offset);
        if (!first) {
            first.emplace(std::span(bytes, block));
            if (index.pairs()) second.emplace(std::span(bytes + block, block));
        }
        const std::uint64_t key = index.pairs() ? std::uint64_t{first->value() & mask} << 32 | (second->value() & mask)
                                                : first->value() & mask;
        bool matched = false;
        if (index.may_hold(key)) {
            if (const auto candidates = index.with_key(key); !candidates.empty()) {
                const Md4Digest one = md4_of(std::span(bytes, block));
                const Md4Digest two = index.pairs() ? md4_of(std::span(bytes + block, block)) : Md4Digest{};
                const auto run = index.with_strong(candidates, one, two);
                if (!run.empty()) {
                    matched = true;
                    if (!taken[index.position(run.data())]) {
                        for (std::size_t i = 0; i < run.size(); ++i) {
                            taken[index.position(run.data()) + i] = true;
                            const std::uint32_t b = run[i];
                            if (map.source[b] == BlockMap::kAbsent) map.source[b] = offset;
                            if (index.pairs() && map.source[b + 1] == BlockMap::kAbsent) map.source[b + 1] = offset + block;
                        }
                    }
                } else if (--vain_budget == 0) {
                    break;
                }
            }
        }
        if (matched) {
            // What follows a matched block is most likely the next block.
            offset += block;
            first.reset();
            second.reset();
            continue;
        }
        if (offset + window >= size) break;
        first->roll(bytes[0], bytes[block]);
        if (second) second->roll(bytes[block], bytes[2 * block]);
        ++offset;
    }
    return map;
}

Status copy_found_blocks(const ControlFile& control, const BlockMap& map, const std::filesystem::path& installed,
                         std::span<std::uint8_t> package) {
    const int fd = ::open(installed.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return read_failure(installed, errno);
    const FdCloser closer{fd};
    for (std::size_t block = 0; block < control.block_count();) {
        if (map.source[block] == BlockMap::kAbsent) {
            ++block;
            continue;
        }
        // Blocks that follow each other in the file too are read at once.
        std::size_t end = block + 1;
        while (end < control.block_count() && map.source[end] == map.source[end - 1] + control.block_size) ++end;
        std::uint64_t at = control.block_begin(block);
        const std::uint64_t stop = control.block_end(end - 1);
        std::uint64_t from = map.source[block];
        while (at < stop) {
            const ssize_t n = ::pread(fd, package.data() + at, static_cast<std::size_t>(stop - at), static_cast<off_t>(from));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return read_failure(installed, errno);
            if (n == 0) return read_failure(installed, EIO);
            at += static_cast<std::uint64_t>(n);
            from += static_cast<std::uint64_t>(n);
        }
        block = end;
    }
    return {};
}

}  // namespace korvel::updater
