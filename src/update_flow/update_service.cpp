#include "update_flow/update_service.h"

#include "install/executable_install.h"
#include "update_flow/staging.h"
#include "update_flow/startup_install.h"

#include <sys/stat.h>

namespace korvel::update_flow {

UpdateService::UpdateService(platform::Platform& platform, ServiceSettings settings)
    : platform_(platform), commands_(platform, state_, std::move(settings)) {}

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
            if (outcome.reply) {
                reply->ok(std::move(*outcome.reply));
            } else {
                reply->error(outcome.error);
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
}

bool UpdateService::install_staged_update_at_startup() {
    const auto& settings = commands_.settings();
    if (!settings.config_dir) return false;
    auto directory = staging_directory(*settings.config_dir);
    remove_interrupted_removal(directory);
    struct stat status{};
    if (::lstat(directory.c_str(), &status) != 0) return false;
    auto target = install::application_file(settings.appimage);
    if (!target) return false;

    auto outcome = apply_staged_package({directory, *target, settings.pubkey(), settings.version, {}});
    if (outcome != StagedOutcome::Installed) return false;
    platform_.restart();
    return true;
}

}  // namespace korvel::update_flow
