// Hashes a buffer that is still growing, on a thread of its own, so that
// receiving the next bytes and hashing the last ones overlap: a download then
// takes about as long as the transfer alone, not the transfer plus the hash.
#pragma once

#include "updater/package_digest.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace korvel::updater {

class ReceivingHasher {
public:
    ReceivingHasher();
    ~ReceivingHasher();
    ReceivingHasher(const ReceivingHasher&) = delete;
    ReceivingHasher& operator=(const ReceivingHasher&) = delete;

    // Appends `piece` to `buffer` and has the new bytes hashed. Every change
    // of `buffer` must come through here (or follow reset()), so that the
    // hashing thread never reads memory that moved.
    void append(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> piece);
    // Empties `buffer` (its room stays) and starts the digest afresh.
    void reset(std::vector<std::uint8_t>& buffer);
    // Waits until every appended byte is hashed; the digest of them all.
    Blake2bDigest finish();

private:
    void run();
    // Waits, with `lock` held, until the thread has hashed all it was given.
    void drain(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::uint8_t* base_ = nullptr;  // the buffer's bytes, while they stay where they are
    std::size_t published_ = 0;           // bytes the thread may hash
    std::size_t hashed_ = 0;              // bytes the thread has hashed
    bool idle_ = false;                   // the thread waits for bytes
    bool stopping_ = false;
    Blake2bHasher hasher_;  // used by the thread only, or while it is drained
    std::thread thread_;
};

}  // namespace korvel::updater
