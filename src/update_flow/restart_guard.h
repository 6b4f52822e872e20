// The update service's side of a watched restart (the protocol is stated in
// restart_watch.h): an installation keeps the previous application file and
// arms the watch; the application, just before it executes the new version,
// starts the watcher; the new version reports healthy from its workspace
// page; and the next start finishes whatever a kill interrupted.
#pragma once

#include "install/install_environment.h"
#include "update_flow/restart_watch.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel::update_flow {

class RestartGuard {
public:
    // Without a configuration directory nothing is kept or watched.
    // `application_file`: the file this version was started from; records
    // for another file are not acted on.
    // `start_confirmation`: the watcher's time for the new version to report.
    RestartGuard(std::optional<std::filesystem::path> config_dir, std::string running_version,
                 install::InstallEnvironment environment, std::optional<std::filesystem::path> application_file,
                 std::chrono::milliseconds start_confirmation);

    // Before replacing `target` with `version`: keeps the previous file and
    // arms the watch (keep_and_arm). Nothing when it cannot be kept (the
    // replacement then goes on unwatched).
    std::optional<WatchRecord> keep(const std::filesystem::path& target, const std::string& version) const;
    // After the replacement: a watch armed for it is started with the restart
    // when `installed`, and undone otherwise.
    void settle(const std::optional<WatchRecord>& watch, bool installed);

    // Just before the process executes the new version: starts the watcher
    // of this process when a watch was armed in this run. At most once.
    void start_watcher(const std::vector<std::string>& arguments);

    // The running version reached its main window and its workspace page
    // answered: ends the watch of this version, if any.
    void report_healthy() const;

    // At start: finishes a watch that a kill interrupted. True when the
    // previous version was put back under the running one, which must
    // restart into it.
    bool finish_interrupted() const;

    const std::optional<std::filesystem::path>& config_dir() const { return config_dir_; }
    const std::string& running_version() const { return running_version_; }
    const std::optional<std::filesystem::path>& application_file() const { return application_file_; }

private:
    std::optional<std::filesystem::path> config_dir_;
    std::string running_version_;
    install::InstallEnvironment environment_;
    std::optional<std::filesystem::path> application_file_;
    std::chrono::milliseconds start_confirmation_;
    std::mutex mutex_;
    std::optional<WatchRecord> armed_;
};

}  // namespace korvel::update_flow
