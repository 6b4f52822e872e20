/*
 * Maps package blocks to offsets in the installed file by sliding a window of one block (two for
 * pairs) over it, keeping rolling checksums and looking each key up in a BlockIndex. A confirmed
 * match jumps the window a whole block ahead and recomputes the checksums. A miss rolls them on by
 * one byte. FileWindow keeps the bytes under the window in a buffer refilled by pread.
 * copy_found_blocks reads the mapped offsets back into the package buffer.
 */
#include "updater/block_map.h"

#include "updater/block_index.h"
#include "updater/md4.h"
#include "updater/rolling_checksum.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>

namespace korvel::updater {
namespace {

// The installed file is read in pieces of this size (plus the scan window).
constexpr std::size_t kReadPiece = 4 * 1024 * 1024;

// The installed file, read forward in pieces, with the bytes from a given
// offset on at hand.
class FileWindow {
public:
    // The buffer holds one read piece beyond the window, so sliding forward needs a refill only
    // every few MiB.
    FileWindow(int fd, std::uint64_t size, std::size_t window) : fd_(fd), size_(size), buffer_(kReadPiece + window) {}

    // Makes [offset, offset + count) available (count within the window);
    // false when reading fails.
    bool hold(std::uint64_t offset, std::size_t count) {
        const std::uint64_t wanted = std::min(size_, offset + count);
        if (offset >= base_ && wanted <= base_ + filled_) return true;
        // The bytes from offset up to the end of what is buffered are moved to the front and kept.
        // A jump past that end keeps none.
        const std::size_t keep = offset < base_ + filled_ ? static_cast<std::size_t>(base_ + filled_ - offset) : 0;
        if (keep) std::memmove(buffer_.data(), buffer_.data() + (offset - base_), keep);
        base_ = offset;
        filled_ = keep;
        // Reads until the wanted bytes are in and then tops the buffer up as far as the file goes,
        // so that later calls are served from memory.
        while (base_ + filled_ < wanted || (filled_ < buffer_.size() && base_ + filled_ < size_)) {
            const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, size_ - base_ - filled_));
            const ssize_t n = ::pread(fd_, buffer_.data() + filled_, room, static_cast<off_t>(base_ + filled_));
            if (n < 0 && errno == EINTR) continue;
            // At end of file or on an error, success only means that the wanted bytes had already
            // arrived.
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
    // A file shorter than the window cannot hold a whole window at any offset, and an empty index
    // has nothing to find. Every block then stays kAbsent.
    if (size < window || index.size() == 0) return map;

    // One byte beyond the window is held so that rolling can read bytes[block] or bytes[2 *
    // block], the byte entering the window.
    FileWindow file(fd, size, window + 1);
    // Indexed by sorted position. Once a run of identical entries is mapped, it is not walked
    // again at later offsets.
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
        // At the start and after each jump, the checksums are computed afresh over the window.
        // Otherwise they were rolled forward.
        if (!first) {
            first.emplace(std::span(bytes, block));
            if (index.pairs()) second.emplace(std::span(bytes + block, block));
        }
        // Built as BlockIndex::key_of() builds it, with each rolling value cut by the mask to the
        // bytes the control file keeps.
        const std::uint64_t key = index.pairs() ? std::uint64_t{first->value() & mask} << 32 | (second->value() & mask)
                                                : first->value() & mask;
        bool matched = false;
        // The filter rules out most keys without a search. After a false positive, with_key()
        // comes back empty.
        if (index.may_hold(key)) {
            if (const auto candidates = index.with_key(key); !candidates.empty()) {
                const Md4Digest one = md4_of(std::span(bytes, block));
                const Md4Digest two = index.pairs() ? md4_of(std::span(bytes + block, block)) : Md4Digest{};
                const auto run = index.with_strong(candidates, one, two);
                if (!run.empty()) {
                    matched = true;
                    // Only the first position of the run is checked, since a run is always marked
                    // whole.
                    if (!taken[index.position(run.data())]) {
                        for (std::size_t i = 0; i < run.size(); ++i) {
                            taken[index.position(run.data()) + i] = true;
                            const std::uint32_t b = run[i];
                            // The first offset found for a block is kept. For pairs, the next
                            // block is placed one block further on.
                            if (map.source[b] == BlockMap::kAbsent) map.source[b] = offset;
                            if (index.pairs() && map.source[b + 1] == BlockMap::kAbsent) map.source[b + 1] = offset + block;
                        }
                    }
                } else if (--vain_budget == 0) {
                    // The budget is spent. For example, a 64 MiB installed file with 4 KiB blocks
                    // allows 4 * 16384 + 4096 = 69632 strong checks that confirm nothing. The scan
                    // then keeps what it has mapped.
                    break;
                }
            }
        }
        if (matched) {
            // What follows a matched block is most likely the next block.
            offset += block;
            // Rolling moves only one byte, so after a jump of a whole block the checksums must be
            // rebuilt at the new offset.
            first.reset();
            second.reset();
            continue;
        }
        // Stops before rolling in a byte the file does not have.
        if (offset + window >= size) break;
        // Drops the first byte of each block window and takes in the byte that follows it.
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
    // Walks the blocks in package order. A run whose sources are consecutive in the installed
    // file, e.g. 8192, 12288 and 16384 with 4 KiB blocks, is copied with one pread span.
    for (std::size_t block = 0; block < control.block_count();) {
        if (map.source[block] == BlockMap::kAbsent) {
            ++block;
            continue;
        }
        // Blocks that follow each other in the file too are read at once.
        std::size_t end = block + 1;
        while (end < control.block_count() && map.source[end] == map.source[end - 1] + control.block_size) ++end;
        std::uint64_t at = control.block_begin(block);
        // block_end() caps at control.length, so a short final block copies only its real bytes.
        const std::uint64_t stop = control.block_end(end - 1);
        std::uint64_t from = map.source[block];
        while (at < stop) {
            // pread may return fewer bytes. The loop continues from where it stopped and retries
            // after EINTR.
            const ssize_t n = ::pread(fd, package.data() + at, static_cast<std::size_t>(stop - at), static_cast<off_t>(from));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return read_failure(installed, errno);
            // Zero bytes means the file ended early, which is reported as EIO.
            if (n == 0) return read_failure(installed, EIO);
            at += static_cast<std::uint64_t>(n);
            from += static_cast<std::uint64_t>(n);
        }
        block = end;
    }
    return {};
}

}  // namespace korvel::updater
