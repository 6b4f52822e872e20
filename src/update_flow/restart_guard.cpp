/*
 * Carries one watched restart through the update service. keep() keeps the previous file and arms
 * the record through keep_and_arm. settle() either undoes that or stores the record in armed_
 * under the mutex. start_watcher() takes the record out to split off the rollback watcher.
 * report_healthy() and finish_interrupted() forward the configuration directory, running version
 * and application file to restart_watch, and do nothing when either path is absent.
 */
#include "update_flow/restart_guard.h"

#include "update_flow/rollback_watcher.h"

#include <unistd.h>

namespace korvel::update_flow {

RestartGuard::RestartGuard(std::optional<std::filesystem::path> config_dir, std::string running_version,
                           install::InstallEnvironment environment,
                           std::optional<std::filesystem::path> application_file,
                           std::chrono::milliseconds start_confirmation)
    : config_dir_(std::move(config_dir)),
      running_version_(std::move(running_version)),
      environment_(std::move(environment)),
      application_file_(std::move(application_file)),
      start_confirmation_(start_confirmation) {}

std::optional<WatchRecord> RestartGuard::keep(const std::filesystem::path& target, const std::string& version) const {
    if (!config_dir_) return std::nullopt;
    return keep_and_arm(*config_dir_, target, version, running_version_, environment_);
}

void RestartGuard::settle(const std::optional<WatchRecord>& watch, bool installed) {
    // keep() returns a watch only when config_dir_ is set, so the dereferences below rely on that.
    if (!watch) return;
    if (!installed) {
        disarm(*config_dir_, *watch);
        return;
    }
    // The mutex guards armed_ against a concurrent start_watcher.
    std::lock_guard lock(mutex_);
    armed_ = *watch;
}

void RestartGuard::start_watcher(const std::vector<std::string>& arguments) {
    std::optional<WatchRecord> record;
    {
        std::lock_guard lock(mutex_);
        // Exchanging with nullopt empties armed_, so a second call finds nothing and starts no
        // second watcher.
        record = std::exchange(armed_, std::nullopt);
    }
    if (!record) return;
    // Without a watcher the restart goes on unwatched: the record stays for
    // the new version to claim, which removes the kept file.
    auto plan = plan_watch(*config_dir_, *record, arguments);
    // plan_watch leaves the plan's default time to report; the configured confirmation time
    // replaces it here.
    plan.time_to_report = start_confirmation_;
    (void)start_rollback_watcher(plan, ::getpid());
}

void RestartGuard::report_healthy() const {
    if (config_dir_ && application_file_) {
        (void)update_flow::report_healthy(*config_dir_, running_version_, *application_file_);
    }
}

bool RestartGuard::finish_interrupted() const {
    if (!config_dir_ || !application_file_) return false;
    // Both None and Finished give false; only a rollback of the running version asks for a
    // restart.
    return finish_interrupted_watch(*config_dir_, running_version_, *application_file_) ==
           InterruptedWatch::RestartIntoRestored;
}

}  // namespace korvel::update_flow
