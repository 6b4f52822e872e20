// The one shared record of the update commands: what the last check offered
// and what the last download staged.
#pragma once

#include "update_flow/fifo_lock.h"
#include "updater/offer.h"
#include "updater/package_digest.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel::update_flow {

// What a command sees when it looks at the state.
struct StateView {
    bool offered = false;  // an offer is held
    bool staged = false;   // a package is staged
    std::string version;
    std::string notes;
    std::optional<updater::UpdateOffer> offer;  // a copy of the held offer
};

// Offer and package moved out of the state by an install.
struct TakenUpdate {
    std::optional<updater::UpdateOffer> offer;
    std::optional<updater::HashedPackage> package;
};

// The state lock guards the fields and is held only for the short steps
// below, never across network or disk work. The operation lock serialises the
// commands as a whole, first come first served.
class PendingUpdate {
public:
    FifoLock& operation_lock() { return operation_; }

    // A copy of the condition, with a copy of the offer when `with_offer`.
    StateView look(bool with_offer = false) const;
    // The check found a newer release.
    void offer(updater::UpdateOffer offer, std::string version, std::string notes);
    // The download was accepted and staged.
    void stage(updater::HashedPackage package, std::string version, std::string notes);
    // Drops offer and package; version and notes become "".
    void clear();
    // Moves offer and package out; version and notes stay.
    TakenUpdate take();

private:
    mutable std::mutex state_mutex_;
    std::optional<updater::UpdateOffer> offer_;
    std::string version_;
    std::string notes_;
    std::optional<updater::HashedPackage> package_;
    FifoLock operation_;
};

}  // namespace korvel::update_flow
