#include "updater/receiving_hasher.h"

#include <algorithm>

namespace korvel::updater {
namespace {

// The most the thread hashes before it looks for more; small enough that the
// bytes are still in the cache they arrived in.
constexpr std::size_t kStep = 1 << 20;

}  // namespace

ReceivingHasher::ReceivingHasher() : thread_([this] { run(); }) {}

ReceivingHasher::~ReceivingHasher() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ReceivingHasher::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        idle_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_ || published_ > hashed_; });
        idle_ = false;
        if (stopping_) return;
        const std::uint8_t* base = base_;
        const std::size_t from = hashed_;
        const std::size_t to = std::min(published_, from + kStep);
        lock.unlock();
        hasher_.update({base + from, to - from});
        lock.lock();
        hashed_ = to;
    }
}

void ReceivingHasher::drain(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [&] { return hashed_ == published_ && idle_; });
}

void ReceivingHasher::append(std::vector<std::uint8_t>& buffer, std::span<const std::uint8_t> piece) {
    std::unique_lock lock(mutex_);
    // Growing beyond the room moves the bytes: the thread must be done with them.
    if (buffer.size() + piece.size() > buffer.capacity()) drain(lock);
    // The thread reads only below published_, which this does not touch.
    buffer.insert(buffer.end(), piece.begin(), piece.end());
    base_ = buffer.data();
    published_ = buffer.size();
    if (idle_) changed_.notify_all();
}

void ReceivingHasher::reset(std::vector<std::uint8_t>& buffer) {
    std::unique_lock lock(mutex_);
    drain(lock);
    buffer.clear();
    hasher_.reset();
    base_ = buffer.data();
    published_ = hashed_ = 0;
}

Blake2bDigest ReceivingHasher::finish() {
    std::unique_lock lock(mutex_);
    drain(lock);
    return hasher_.finish();
}

}  // namespace korvel::updater
