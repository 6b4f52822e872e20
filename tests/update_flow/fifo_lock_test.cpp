#include "update_flow/fifo_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace korvel::update_flow {
namespace {

// Waiters are started in the reverse order of their tickets, so a lock that
// served whoever asked first (or whoever the scheduler picked) would be
// caught handing it out in the wrong order.
TEST(FifoLock, HoldersFollowTheOrderOfTheirTickets) {
    FifoLock lock;
    auto first = lock.acquire();

    constexpr int kWaiters = 12;
    std::vector<std::optional<FifoLock::Ticket>> tickets;
    for (int i = 0; i < kWaiters; ++i) tickets.emplace_back(lock.enqueue());

    std::mutex order_mutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = kWaiters - 1; i >= 0; --i) {
        threads.emplace_back([&, i, ticket = std::move(*tickets[i])]() mutable {
            auto held = std::move(ticket).wait();
            std::lock_guard guard(order_mutex);
            order.push_back(i);
        });
    }
    first.release();
    for (auto& thread : threads) thread.join();

    std::vector<int> expected;
    for (int i = 0; i < kWaiters; ++i) expected.push_back(i);
    EXPECT_EQ(order, expected);
}

TEST(FifoLock, GivenUpTicketsPassTheirTurnOn) {
    FifoLock lock;
    {
        auto held = lock.acquire();
        auto abandoned_while_waiting = lock.enqueue();
        (void)abandoned_while_waiting;
    }
    { auto abandoned_at_its_turn = lock.enqueue(); }
    auto next = lock.enqueue();
    auto held = std::move(next).wait();  // would block forever if a turn were lost
    SUCCEED();
}

}  // namespace
}  // namespace korvel::update_flow
