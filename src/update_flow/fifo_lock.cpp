/*
 * Implements FifoLock's ticket queue. Tickets are numbered in order under the mutex, and waiters
 * sleep until now_serving_ reaches their number. An abandoned ticket is passed over at once if it
 * is being served; otherwise it is remembered in given_up_ for advance to skip.
 */
#include "update_flow/fifo_lock.h"

namespace korvel::update_flow {

FifoLock::Ticket FifoLock::enqueue() {
    std::lock_guard lock(mutex_);
    return Ticket(this, next_ticket_++);
}

FifoLock::Ticket::~Ticket() {
    if (lock_ == nullptr) return;
    std::lock_guard lock(lock_->mutex_);
    if (lock_->now_serving_ == number_) {
        lock_->advance();
    } else {
        lock_->given_up_.insert(number_);
    }
}

FifoLock::Guard FifoLock::Ticket::wait() && {
    FifoLock* owner = lock_;
    // Clearing lock_ first keeps the destructor of the consumed ticket from giving the place up.
    lock_ = nullptr;
    std::unique_lock lock(owner->mutex_);
    owner->turn_.wait(lock, [&] { return owner->now_serving_ == number_; });
    return Guard(owner);
}

void FifoLock::Guard::release() {
    if (lock_ == nullptr) return;
    std::lock_guard lock(lock_->mutex_);
    lock_->advance();
    lock_ = nullptr;
}

void FifoLock::advance() {
    ++now_serving_;
    while (given_up_.erase(now_serving_) > 0) ++now_serving_;
    turn_.notify_all();
}

}  // namespace korvel::update_flow
