// Runs the update service in a process of its own so that a test can kill it
// at any moment: fault_child MODE SETTINGS.json
//   download  check and download (stages the package), prints the replies
//   install   check, download and install, prints the replies
//   startup   the installation of a staged package at start-up
// SETTINGS.json: {"config_dir", "app", "tmp", "endpoint", "pubkey"}.
#include "fakes/fake_platform.h"
#include "update_flow/update_service.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <memory>

using namespace korvel;

namespace {

std::string call(testing::FakePlatform& platform, const std::string& command, nlohmann::json args) {
    auto reply = std::make_shared<testing::RecordedReply>();
    platform.commands.at(command)({command, "main", std::move(args)}, reply);
    reply->wait();
    return reply->result ? reply->result->dump() : "error: " + reply->error_message.value_or("");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const std::string mode = argv[1];
    std::ifstream in(argv[2]);
    const auto given = nlohmann::json::parse(in);

    update_flow::ServiceSettings settings;
    settings.config_dir = given.at("config_dir").get<std::string>();
    settings.version = "0.2.0";
    settings.updater.endpoints = {updater::Url::parse(given.at("endpoint").get<std::string>()).value()};
    settings.updater.pubkey = given.at("pubkey").get<std::string>();
    settings.appimage = given.at("app").get<std::string>();
    settings.package_kind = install::PackageKind::AppImage;
    const std::string tmp = given.at("tmp").get<std::string>();
    settings.install_environment = {tmp, tmp, std::nullopt, std::nullopt};
    settings.request_timeout = std::chrono::seconds(60);

    testing::FakePlatform platform;
    update_flow::UpdateService service(platform, settings);
    service.register_commands();
    if (mode == "startup") {
        std::cout << (service.install_staged_update_at_startup() ? "restarting" : "continuing") << std::endl;
        return 0;
    }
    std::cout << call(platform, "check_for_update", {{"manual", false}}) << std::endl;
    std::cout << call(platform, "download_update", nlohmann::json::object()) << std::endl;
    if (mode == "install") std::cout << call(platform, "install_update", nlohmann::json::object()) << std::endl;
    return 0;
}
