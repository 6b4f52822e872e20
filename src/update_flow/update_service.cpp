/*
 * Connects the update commands to the platform and keeps slow work off the main thread. Each of
 * the three update commands takes a ticket from the shared state's operation lock when it is
 * called, then runs on a worker thread tracked in workers_. The rollback-notice commands answer at
 * once from the failed-updates record in the guard's config directory. At start-up the service
 * either finishes an interrupted watched restart or installs a staged package, and in both cases
 * asks the platform to restart.
 */
#include "update_flow/update_service.h"

#include "files/whole_file.h"
#include "update_flow/failed_updates.h"
#include "update_flow/update_replies.h"
#include "update_flow/staging.h"
#include "update_flow/startup_install.h"
#include "update_flow/stored_settings.h"


namespace korvel::update_flow {
namespace {

// The window whose page reports that the application started well.
constexpr const char* kWorkspaceWindow = "main";

}  // namespace

// guard_ reads settings before commands_ moves them away. This relies on guard_ being declared
// before commands_, because members are initialised in declaration order.
UpdateService::UpdateService(platform::Platform& platform, ServiceSettings settings)
    : platform_(platform),
      guard_(settings.config_dir, settings.version, settings.install_environment,
             settings.application_file(), settings.start_confirmation),
      commands_(platform, state_, std::move(settings), guard_) {}

// Joins every worker still in the list, so destruction blocks until running commands have sent
// their replies. Holding the mutex keeps run_on_worker from adding a thread in the meantime.
UpdateService::~UpdateService() {
    std::lock_guard lock(workers_mutex_);
    for (auto& worker : workers_) worker.thread.join();
}

// Each call first reaps workers whose flag says their task returned, then joins and erases them.
// The list therefore holds only threads that may still be running, plus the new one.
template <class Task>
void UpdateService::run_on_worker(Task task) {
    std::lock_guard lock(workers_mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->finished->load()) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
    // The flag is shared by the list entry and the thread, and it is set only after task()
    // returns, so a later join never waits on a command.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([task = std::move(task), finished]() mutable {
        task();
        finished->store(true);
    });
    workers_.push_back({std::move(thread), std::move(finished)});
}

void UpdateService::register_commands() {
    platform_.register_command("check_for_update", [this](const platform::CommandCall& call,
                                                          std::shared_ptr<platform::Reply> reply) {
        // Only the type of `manual` is checked here; its value is not passed to check_for_update.
        auto manual = call.args.find("manual");
        if (manual == call.args.end() || !manual->is_boolean()) {
            reply->error("invalid args `manual` for command `check_for_update`: a boolean is required");
            return;
        }
        // The ticket is taken on the main thread as the call arrives, so the lock's first-in,
        // first-out order follows the order of the calls, not the order in which worker threads
        // happen to start.
        run_on_worker([this, turn = state_.operation_lock().enqueue(), reply]() mutable {
            auto outcome = commands_.check_for_update(std::move(turn));
            if (outcome) {
                reply->ok(std::move(*outcome));
            } else {
                // A failed Result carries a failure whose text becomes the command's error; a
                // successful one carries the reply object.
                reply->error(outcome.failure().text);
            }
        });
    });
    platform_.register_command("download_update", [this](const platform::CommandCall&,
                                                         std::shared_ptr<platform::Reply> reply) {
        run_on_worker([this, turn = state_.operation_lock().enqueue(), reply]() mutable {
            reply->ok(commands_.download_update(std::move(turn)));
        });
    });
    platform_.register_command("install_update", [this](const platform::CommandCall&,
                                                        std::shared_ptr<platform::Reply> reply) {
        run_on_worker([this, turn = state_.operation_lock().enqueue(), reply]() mutable {
            reply->ok(commands_.install_update(std::move(turn)));
        });
    });
    platform_.register_command("confirm_start", [this](const platform::CommandCall& call,
                                                       std::shared_ptr<platform::Reply> reply) {
        // Only a call from the "main" window counts as the health report. Every caller still
        // receives the notice answer.
        if (call.window == kWorkspaceWindow) guard_.report_healthy();
        const auto notice = rollback_notice();
        nlohmann::ordered_json answer = status_reply(notice ? ReplyStatus::Restored : ReplyStatus::Current);
        if (notice) answer["failedVersion"] = notice->failed;
        reply->ok(std::move(answer));
    });
    platform_.register_command("read_update_settings", [this](const platform::CommandCall&,
                                                              std::shared_ptr<platform::Reply> reply) {
        const auto stored = read_stored_settings(commands_.settings().config_dir);
        reply->ok(nlohmann::ordered_json{{"automaticUpdates", stored.automatic_updates}});
    });
    platform_.register_command("dismiss_rollback_notice", [this](const platform::CommandCall&,
                                                                 std::shared_ptr<platform::Reply> reply) {
        // The record is rewritten only while a notice is shown. The write's result is not checked,
        // and the reply is "dismissed" in every case.
        if (rollback_notice()) (void)write_failed_updates(*guard_.config_dir(), read_failed_updates(*guard_.config_dir()).without_notice());
        reply->ok(status_reply(ReplyStatus::Dismissed));
    });
    platform_.register_command("retry_failed_update", [this](const platform::CommandCall&,
                                                             std::shared_ptr<platform::Reply> reply) {
        const auto notice = rollback_notice();
        if (!notice) {
            reply->ok(status_reply(ReplyStatus::Current));
            return;
        }
        // Dereferencing is backed by the notice: rollback_notice returns one only when
        // config_dir() holds a value.
        const auto& config_dir = *guard_.config_dir();
        if (!write_failed_updates(config_dir, read_failed_updates(config_dir).retrying_noticed_version())) {
            reply->ok(status_reply(ReplyStatus::Failed));
            return;
        }
        nlohmann::ordered_json answer = status_reply(ReplyStatus::Cleared);
        answer["version"] = notice->failed;
        reply->ok(std::move(answer));
    });
}

// Without a config directory there is no failed-updates record to read, so no notice is shown.
std::optional<RollbackNotice> UpdateService::rollback_notice() const {
    if (!guard_.config_dir()) return std::nullopt;
    return notice_for(read_failed_updates(*guard_.config_dir()), guard_.running_version());
}

bool UpdateService::install_staged_update_at_startup() {
    // An interrupted watched restart comes first: the restart is requested at once, and no staged
    // package is examined in this run.
    if (guard_.finish_interrupted()) {
        platform_.restart();
        return true;
    }
    const auto& settings = commands_.settings();
    const auto& target = guard_.application_file();
    // Without a config directory or a known application file there is nothing to stage from or
    // install into, so start-up continues normally.
    if (!settings.config_dir || !target) return false;
    // The installation arms the watch itself, once the staged package passed
    // every check and right before the application file is replaced; the
    // watch it hands back starts with the restart.
    const StagedResult staged = apply_staged_package(
        {staging_directory(*settings.config_dir), *target, settings.updater.pubkey, settings.version,
         updater::VersionRule{settings.updater.allow_downgrades}, {},
         WatchPlace{*settings.config_dir, settings.install_environment}});
    // Any outcome other than Installed returns false and lets the setup hook go on.
    if (staged.outcome != StagedOutcome::Installed) return false;
    // Hands the watch that the installation armed to the guard before the restart is requested.
    guard_.settle(staged.watch, true);
    platform_.restart();
    return true;
}

}  // namespace korvel::update_flow
