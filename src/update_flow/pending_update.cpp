/*
 * Each operation holds the state mutex only for a few copies or moves. Readers therefore see
 * offer, package, version and notes as one consistent set.
 */
#include "update_flow/pending_update.h"

namespace korvel::update_flow {

StateView PendingUpdate::look(bool with_offer) const {
    std::lock_guard lock(state_mutex_);
    StateView view;
    view.offered = offer_.has_value();
    view.staged = package_.has_value();
    view.version = version_;
    view.notes = notes_;
    if (with_offer) view.offer = offer_;
    return view;
}

void PendingUpdate::offer(updater::UpdateOffer offer, std::string version, std::string notes) {
    std::lock_guard lock(state_mutex_);
    offer_ = std::move(offer);
    // A new offer drops any staged package, which belonged to the previous offer. stage, by
    // contrast, leaves the offer held.
    package_.reset();
    version_ = std::move(version);
    notes_ = std::move(notes);
}

void PendingUpdate::stage(updater::HashedPackage package, std::string version, std::string notes) {
    std::lock_guard lock(state_mutex_);
    package_ = std::move(package);
    version_ = std::move(version);
    notes_ = std::move(notes);
}

void PendingUpdate::clear() {
    std::lock_guard lock(state_mutex_);
    offer_.reset();
    package_.reset();
    version_.clear();
    notes_.clear();
}

TakenUpdate PendingUpdate::take() {
    std::lock_guard lock(state_mutex_);
    TakenUpdate taken{std::move(offer_), std::move(package_)};
    // Moving out of an optional leaves it engaged, so these resets are what leave the state empty.
    offer_.reset();
    package_.reset();
    return taken;
}

}  // namespace korvel::update_flow
