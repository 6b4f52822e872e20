// A mutual-exclusion lock that is handed on strictly in the order in which
// its users queued for it. A plain mutex lets a late waiter overtake an
// earlier one; the update commands must run in the order they were asked for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace korvel::update_flow {

class FifoLock {
public:
    class Guard;

    // A place in the queue, taken without waiting. Wait on it to hold the
    // lock; dropping it unused gives the place up.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept : lock_(other.lock_), number_(other.number_) { other.lock_ = nullptr; }
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket();

        // Blocks until every earlier ticket has held and released the lock.
        Guard wait() &&;

    private:
        friend class FifoLock;
        Ticket(FifoLock* lock, std::uint64_t number) : lock_(lock), number_(number) {}

        FifoLock* lock_;
        std::uint64_t number_;
    };

    // Holds the lock until destroyed or released.
    class Guard {
    public:
        Guard(Guard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
        Guard& operator=(Guard&&) = delete;
        ~Guard() { release(); }

        void release();

    private:
        friend class FifoLock;
        explicit Guard(FifoLock* lock) : lock_(lock) {}

        FifoLock* lock_;
    };

    FifoLock() = default;
    FifoLock(const FifoLock&) = delete;
    FifoLock& operator=(const FifoLock&) = delete;

    Ticket enqueue();
    Guard acquire() { return enqueue().wait(); }

private:
    // Hands the lock to the next ticket that was not given up. Caller holds mutex_.
    void advance();

    std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t now_serving_ = 0;
    std::set<std::uint64_t> given_up_;
};

}  // namespace korvel::update_flow
