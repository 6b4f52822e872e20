#include "update_flow/update_commands.h"

#include "update_flow/package_acceptance.h"
#include "update_flow/staging.h"
#include "update_flow/stored_settings.h"
#include "update_flow/update_replies.h"
#include "updater/acceptance.h"
#include "updater/error.h"
#include "install/installer.h"
#include "updater/updater.h"

#include <chrono>

namespace korvel::update_flow {
namespace {

using updater::FailureClass;
using updater::UpdaterError;

constexpr const char* kUpdatesWindow = "updates";
constexpr std::chrono::milliseconds kProgressInterval{100};

// Errors that escape the updater component's own classes (a failed memory
// allocation, say) count as "other".
template <class Action>
std::optional<FailureClass> failure_of(Action&& action) {
    try {
        action();
        return std::nullopt;
    } catch (const UpdaterError& error) {
        return error.failure_class();
    } catch (const std::exception&) {
        return FailureClass::Other;
    }
}

const char* status_for(FailureClass failure, const char* signature_status, const char* other_status) {
    switch (failure) {
        case FailureClass::Signature: return signature_status;
        case FailureClass::Reachability: return "offline";
        case FailureClass::Other: break;
    }
    return other_status;
}

}  // namespace

UpdateCommands::UpdateCommands(platform::Platform& platform, PendingUpdate& state, ServiceSettings settings)
    : platform_(platform), state_(state), settings_(std::move(settings)) {}

std::optional<std::vector<std::string>> UpdateCommands::endpoint_override() const {
    auto stored = read_stored_settings(settings_.config_dir);
    if (!stored.endpoints || stored.endpoints->empty()) return std::nullopt;
    std::vector<std::string> endpoints;
    for (const auto& text : *stored.endpoints) {
        try {
            auto url = updater::Url::parse(text);
            if (url.scheme() != "https") return std::nullopt;
            endpoints.push_back(url.str());
        } catch (const UpdaterError&) {
            return std::nullopt;
        }
    }
    return endpoints;
}

CommandOutcome UpdateCommands::check_for_update(FifoLock::Ticket turn) {
    auto held = std::move(turn).wait();

    auto view = state_.look();
    if (view.staged) return {versioned_reply("ready", view.version, view.notes), {}};
    if (view.offered) return {versioned_reply("available", view.version, view.notes), {}};

    std::optional<updater::Updater> built;
    try {
        updater::UpdaterOverrides overrides;
        overrides.endpoints = endpoint_override();
        overrides.timeout = settings_.request_timeout;
        if (settings_.appimage) overrides.executable_path = *settings_.appimage;
        built = updater::Updater::build(updater::parse_updater_settings(settings_.updater_settings_json),
                                        updater::SemVer::parse(settings_.version), std::move(overrides));
    } catch (const std::exception&) {
        return {std::nullopt, kCheckFailedMessage};
    }

    std::optional<updater::UpdateOffer> found;
    if (auto failure = failure_of([&] { found = built->check(); })) {
        return {status_reply(*failure == FailureClass::Reachability ? "offline" : "unavailable"), {}};
    }
    if (!found) {
        state_.clear();
        return {status_reply("upToDate"), {}};
    }
    std::string version = found->version;
    std::string notes = found->notes.value_or("");
    state_.offer(std::move(*found), version, notes);
    return {versioned_reply("available", version, notes), {}};
}

nlohmann::ordered_json UpdateCommands::download_update(FifoLock::Ticket turn) {
    auto held = std::move(turn).wait();

    auto view = state_.look(true);
    if (view.staged) return versioned_reply("ready", view.version, view.notes);
    if (!view.offered) return status_reply("failed");
    const updater::UpdateOffer& offer = *view.offer;
    const std::string version = offer.version;
    const std::string notes = offer.notes.value_or("");

    updater::HashedPackage package;
    // At most ten reports a second, the first at once.
    std::optional<std::chrono::steady_clock::time_point> last_report;
    auto report_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        const auto now = std::chrono::steady_clock::now();
        if (last_report && now - *last_report < kProgressInterval) return;
        last_report = now;
        emit_progress(platform_, version, received, total);
    };
    if (auto failure = failure_of([&] { package = updater::download_package(offer, report_progress, [] {}); })) {
        state_.clear();
        if (*failure == FailureClass::Signature) emit_phase(platform_, "rejected", "", "");
        return status_reply(status_for(*failure, "rejected", "failed"));
    }

    if (!package_accepted(package, offer.signature, settings_.pubkey(), version)) {
        state_.clear();
        emit_phase(platform_, "rejected", "", "");
        return status_reply("rejected");
    }

    if (!settings_.config_dir) {
        state_.clear();
        return status_reply("failed");
    }
    auto directory = staging_directory(*settings_.config_dir);
    if (failure_of([&] { stage_package(directory, {version, notes, offer.signature}, package.bytes()); })) {
        remove_staging_directory(directory);
        state_.clear();
        return status_reply("failed");
    }

    state_.stage(std::move(package), version, notes);
    emit_phase(platform_, "ready", version, notes);
    return versioned_reply("ready", version, notes);
}

nlohmann::ordered_json UpdateCommands::install_update(FifoLock::Ticket turn) {
    auto held = std::move(turn).wait();

    if (auto window = platform_.find_window(kUpdatesWindow)) window->close();

    auto taken = state_.take();
    if (!taken.offer || !taken.package) return status_reply("failed");

    if (settings_.config_dir) remove_staging_directory(staging_directory(*settings_.config_dir));

    auto failure = failure_of([&] {
        updater::accept_package(*taken.offer, *taken.package);
        install::install_package(settings_.package_kind, taken.package->bytes(), taken.offer->executable_path,
                                          settings_.install_environment);
    });
    if (failure) return status_reply(status_for(*failure, "rejected", "failed"));

    platform_.restart();
    return status_reply("installed");
}

}  // namespace korvel::update_flow
