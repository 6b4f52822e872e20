/*
 * Implements the three update commands on a shared PendingUpdate state. Each command first waits
 * its turn on a FifoLock ticket and holds it until it returns. check_for_update builds an updater
 * and records an offer. download_update fetches, verifies and stages the offered package.
 * install_update takes the package, installs it under the restart guard and restarts. Replies are
 * JSON from status_reply and versioned_reply; progress and phase events go to the platform.
 */
#include "update_flow/update_commands.h"

#include "update_flow/failed_updates.h"
#include "update_flow/staging.h"
#include "update_flow/stored_settings.h"
#include "update_flow/update_replies.h"
#include "install/installer.h"
#include "updater/acceptance.h"
#include "updater/application_updater.h"
#include "updater/endpoint_policy.h"

#include <chrono>

namespace korvel::update_flow {
namespace {

constexpr const char* kUpdatesWindow = "updates";
constexpr std::chrono::milliseconds kProgressInterval{100};

// The reply status of a failed download or installation.
ReplyStatus status_for(FailureClass failure) {
    // Signature failures read as Rejected and reachability failures as Offline; every other class
    // falls through to Failed.
    switch (failure) {
        case FailureClass::Signature: return ReplyStatus::Rejected;
        case FailureClass::Reachability: return ReplyStatus::Offline;
        case FailureClass::Other: break;
    }
    return ReplyStatus::Failed;
}

}  // namespace

UpdateCommands::UpdateCommands(platform::Platform& platform, PendingUpdate& state, ServiceSettings settings,
                               RestartGuard& guard)
    : platform_(platform), state_(state), settings_(std::move(settings)), guard_(guard) {}

Result<nlohmann::ordered_json> UpdateCommands::check_for_update(FifoLock::Ticket turn) {
    // held keeps the turn until the function returns.
    auto held = std::move(turn).wait();

    auto view = state_.look();
    // A staged package answers Ready and an existing offer answers Available, both without a new
    // request.
    if (view.staged) return versioned_reply(ReplyStatus::Ready, view.version, view.notes);
    if (view.offered) return versioned_reply(ReplyStatus::Available, view.version, view.notes);

    const auto running = updater::SemVer::try_parse(settings_.version);
    // A running version that does not parse cannot be compared, so the check fails before any
    // request.
    if (!running) return Failure{FailureClass::Other, kCheckFailedMessage};
    updater::UpdaterOverrides overrides;
    // The endpoints from the settings file are read on each check, so an edit takes effect at the
    // next check.
    overrides.endpoints = updater::settings_file_endpoints(read_stored_settings(settings_.config_dir).endpoints);
    overrides.timeout = settings_.request_timeout;
    overrides.executable_path = settings_.application_file();
    const auto built = updater::build_application_updater(settings_.updater, *running, std::move(overrides));
    if (!built) return Failure{FailureClass::Other, kCheckFailedMessage};

    auto checked = built->check();
    if (!checked) {
        // Only reachability gives Offline; any other check failure is Unavailable.
        const bool offline = checked.failure().failure_class == FailureClass::Reachability;
        return status_reply(offline ? ReplyStatus::Offline : ReplyStatus::Unavailable);
    }
    auto& found = *checked;
    // A version recorded as failed counts as no update; without a configuration directory that
    // record is not consulted.
    if (found && settings_.config_dir && read_failed_updates(*settings_.config_dir).contains(found->version)) {
        found.reset();
    }
    if (!found) {
        // Drops any earlier offer, so a following download finds nothing offered.
        state_.clear();
        return status_reply(ReplyStatus::UpToDate);
    }
    // Copied before the offer is moved into the state.
    std::string version = found->version;
    std::string notes = found->notes.value_or("");
    state_.offer(std::move(*found), version, notes);
    return versioned_reply(ReplyStatus::Available, version, notes);
}

nlohmann::ordered_json UpdateCommands::download_update(FifoLock::Ticket turn) {
    auto held = std::move(turn).wait();

    auto view = state_.look(true);
    if (view.staged) return versioned_reply(ReplyStatus::Ready, view.version, view.notes);
    // A download needs an offer from an earlier check.
    if (!view.offered) return status_reply(ReplyStatus::Failed);
    const updater::UpdateOffer& offer = *view.offer;
    const std::string version = offer.version;
    const std::string notes = offer.notes.value_or("");

    // At most ten reports a second, the first at once.
    std::optional<std::chrono::steady_clock::time_point> last_report;
    auto report_progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        const auto now = std::chrono::steady_clock::now();
        // The first call always reports because last_report is empty; later calls within 100 ms
        // are dropped, e.g. calls at 0, 40 and 120 ms report at 0 and 120.
        if (last_report && now - *last_report < kProgressInterval) return;
        last_report = now;
        emit_progress(platform_, version, received, total);
    };
    auto downloaded = updater::download_package(offer, report_progress, [] {});
    if (!downloaded) {
        state_.clear();
        const FailureClass failure = downloaded.failure().failure_class;
        // Only a signature failure announces the Rejected phase; other failures just reply.
        if (failure == FailureClass::Signature) emit_phase(platform_, Phase::Rejected, "", "");
        return status_reply(status_for(failure));
    }
    updater::HashedPackage package = std::move(*downloaded);

    // The downloaded bytes are judged against the offer's signature, the configured public key and
    // the offered version.
    if (!updater::package_accepted(package, offer.signature, settings_.updater.pubkey, version)) {
        state_.clear();
        emit_phase(platform_, Phase::Rejected, "", "");
        return status_reply(ReplyStatus::Rejected);
    }

    if (!settings_.config_dir) {
        state_.clear();
        return status_reply(ReplyStatus::Failed);
    }
    auto directory = staging_directory(*settings_.config_dir);
    // Meta keeps the offer's signature unchanged, so the start-up installation can judge the
    // package again from disk.
    if (!stage_package(directory, {version, notes, offer.signature}, package.bytes())) {
        // A partly written folder is removed so the next start does not find it.
        remove_staging_directory(directory);
        state_.clear();
        return status_reply(ReplyStatus::Failed);
    }

    // The state is marked staged only after staging on disk succeeded.
    state_.stage(std::move(package), version, notes);
    emit_phase(platform_, Phase::Ready, version, notes);
    return versioned_reply(ReplyStatus::Ready, version, notes);
}

nlohmann::ordered_json UpdateCommands::install_update(FifoLock::Ticket turn) {
    auto held = std::move(turn).wait();

    // The updates window is closed first, whether or not the installation goes ahead.
    if (auto window = platform_.find_window(kUpdatesWindow)) window->close();

    auto taken = state_.take();
    // Both an offer and a package must be present.
    if (!taken.offer || !taken.package) return status_reply(ReplyStatus::Failed);

    // The on-disk copy is removed before installing, so the next start finds no staged copy of
    // this package.
    if (settings_.config_dir) remove_staging_directory(staging_directory(*settings_.config_dir));

    // deb and rpm packages leave the application file to the system's package tool.
    const bool replaces_file =
        settings_.package_kind != install::PackageKind::Deb && settings_.package_kind != install::PackageKind::Rpm;
    std::optional<WatchRecord> watch;
    Status installed = updater::accept_package(*taken.offer, *taken.package);
    if (installed) {
        // The previous file is kept and the watch armed only after acceptance, and only for
        // package kinds that replace the application file.
        if (replaces_file) watch = guard_.keep(taken.offer->executable_path, taken.offer->version);
        installed = install::install_package(settings_.package_kind, taken.package->bytes(),
                                             taken.offer->executable_path, settings_.install_environment);
    }
    // Reached on every path past take, with installed.ok() telling the guard whether the
    // installation succeeded; watch is empty when nothing was kept.
    guard_.settle(watch, installed.ok());
    if (!installed) return status_reply(status_for(installed.failure().failure_class));

    // The restart is requested before the Installed reply is returned.
    platform_.restart();
    return status_reply(ReplyStatus::Installed);
}

}  // namespace korvel::update_flow
