#include "update_flow/update_service.h"

#include "files/whole_file.h"
#include "install/executable_install.h"
#include "update_flow/failed_updates.h"
#include "update_flow/update_replies.h"
#include "update_flow/staging.h"
#include "update_flow/startup_install.h"
#include "update_flow/stored_settings.h"

#include <sys/stat.h>

namespace korvel::update_flow {
namespace {

// The window whose page reports that the application started well.
constexpr const char* kWorkspaceWindow = "main";

}  // namespace

UpdateService::UpdateService(platform::Platform& platform, ServiceSettings settings)
    : platform_(platform),
      guard_(settings.config_dir, settings.version, settings.install_environment,
             install::application_file(settings.appimage)),
      commands_(platform, state_, std::move(settings), guard_) {}

UpdateService::~UpdateService() {
    std::lock_guard lock(workers_mutex_);
    for (auto& worker : workers_) worker.thread.join();
}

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
        auto manual = call.args.find("manual");
        if (manual == call.args.end() || !manual->is_boolean()) {
            reply->error("invalid args `manual` for command `check_for_update`: a boolean is required");
            return;
        }
        run_on_worker([this, turn = state_.operation_lock().enqueue(), reply]() mutable {
            auto outcome = commands_.check_for_update(std::move(turn));
            if (outcome) {
                reply->ok(std::move(*outcome));
            } else {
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
        if (call.window == kWorkspaceWindow) guard_.report_healthy();
        std::optional<RollbackNotice> notice;
        if (guard_.config_dir()) notice = notice_for(read_failed_updates(*guard_.config_dir()), guard_.running_version());
        nlohmann::ordered_json answer = status_reply(notice ? ReplyStatus::Restored : ReplyStatus::Current);
        if (notice) answer["version"] = notice->failed;
        reply->ok(std::move(answer));
    });
    platform_.register_command("read_update_settings", [this](const platform::CommandCall&,
                                                              std::shared_ptr<platform::Reply> reply) {
        const auto stored = read_stored_settings(commands_.settings().config_dir);
        reply->ok(nlohmann::ordered_json{{"automaticUpdates", stored.automatic_updates}});
    });
}

bool UpdateService::install_staged_update_at_startup() {
    if (guard_.finish_interrupted()) {
        platform_.restart();
        return true;
    }
    const auto& settings = commands_.settings();
    if (!settings.config_dir) return false;
    auto directory = staging_directory(*settings.config_dir);
    remove_interrupted_removal(directory);
    struct stat status{};
    if (::lstat(directory.c_str(), &status) != 0) return false;
    auto target = install::application_file(settings.appimage);
    if (!target) return false;

    // The version the watch names, should the package be installed.
    auto meta_text = files::read_own_file(directory / kMetaFileName, kMaxMetaBytes);
    auto meta = meta_text ? parse_meta(*meta_text) : std::nullopt;
    auto watch = meta ? guard_.keep(*target, meta->version) : std::nullopt;
    auto outcome = apply_staged_package({directory, *target, settings.updater.pubkey, settings.version, {}});
    guard_.settle(watch, outcome == StagedOutcome::Installed);
    if (outcome != StagedOutcome::Installed) return false;
    platform_.restart();
    return true;
}

}  // namespace korvel::update_flow
