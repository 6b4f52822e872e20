// The update service against the fake platform and the local HTTPS update
// server, with a configuration directory and an application file of its own.
#pragma once

#include "fakes/fake_platform.h"
#include "install/file_fixture.h"
#include "install/package_builder.h"
#include "support/minisign_fixture.h"
#include "support/scratch_dir.h"
#include "support/test_ca.h"
#include "support/update_server.h"
#include "update_flow/staging.h"
#include "update_flow/update_service.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace korvel::update_flow {

// A reply that also remembers how many phase events had been emitted when it
// came (progress events are not counted).
class ObservedReply : public platform::Reply {
public:
    explicit ObservedReply(testing::FakePlatform& platform) : platform_(platform) {}

    void ok(nlohmann::ordered_json value) override { finish(std::move(value), {}); }
    void error(std::string message) override { finish(std::nullopt, std::move(message)); }

    bool done() {
        std::lock_guard lock(mutex_);
        return done_;
    }
    void wait() {
        std::unique_lock lock(mutex_);
        done_changed_.wait(lock, [&] { return done_; });
    }
    // The reply as JSON text, or "error: {message}".
    std::string text() {
        wait();
        std::lock_guard lock(mutex_);
        return value_ ? value_->dump() : "error: " + error_;
    }
    std::size_t events_before() {
        wait();
        std::lock_guard lock(mutex_);
        return events_before_;
    }

private:
    void finish(std::optional<nlohmann::ordered_json> value, std::string error) {
        std::size_t events = 0;
        for (const auto& event : platform_.emitted_snapshot()) events += event.event == "update-phase";
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
        error_ = std::move(error);
        events_before_ = events;
        done_ = true;
        done_changed_.notify_all();
    }

    testing::FakePlatform& platform_;
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    std::optional<nlohmann::ordered_json> value_;
    std::string error_;
    std::size_t events_before_ = 0;
};

class UpdateServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { key_ = new testing::MinisignKeyPair(); }
    static void TearDownTestSuite() { delete key_; }

    void SetUp() override {
        setenv("SSL_CERT_FILE", testing::TestCertificates::shared().ca_file().c_str(), 1);
        unsetenv("SSL_CERT_DIR");
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
        std::filesystem::create_directories(app.parent_path());
        std::filesystem::create_directories(root / "tmp");
        testing::write_file(app, kOldApp, 0755);
    }

    // The settings of a service whose configured endpoints are `endpoints`.
    ServiceSettings settings_for(const std::vector<std::string>& endpoints) {
        ServiceSettings settings;
        settings.config_dir = config;
        settings.version = "0.2.0";
        for (const auto& endpoint : endpoints) settings.updater.endpoints.push_back(updater::Url::parse(endpoint).value());
        settings.updater.pubkey = key_->pubkey_base64();
        settings.appimage = app.string();
        settings.package_kind = install::PackageKind::AppImage;
        settings.install_environment = {(root / "tmp").string(), (root / "tmp").string(), std::nullopt, std::nullopt};
        return settings;
    }

    UpdateService& start(std::optional<ServiceSettings> settings = std::nullopt) {
        service = std::make_unique<UpdateService>(platform, settings ? *settings : settings_for({server.url(kManifestPath)}));
        service->register_commands();
        return *service;
    }

    // Calls a command as a page would; the reply comes from a worker.
    std::shared_ptr<ObservedReply> invoke(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
        auto reply = std::make_shared<ObservedReply>(platform);
        platform.commands.at(command)({command, "main", std::move(args)}, reply);
        return reply;
    }
    std::string call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
        return invoke(command, std::move(args))->text();
    }
    std::string check(bool manual = false) { return call("check_for_update", {{"manual", manual}}); }

    // Publishes release `version` at the manifest path, its package signed with
    // a trusted comment naming `signed_version` (none when empty).
    void publish(const std::string& version, const std::string& package, const std::string& signed_version,
                 std::optional<std::string> notes = "Better things", const testing::MinisignKeyPair* signer = nullptr) {
        std::string comment = "timestamp:1700000000\tfile:Korvel.AppImage";
        if (!signed_version.empty()) comment += "\tversion:" + signed_version;
        signature = (signer ? signer : key_)->sign(package, comment);
        nlohmann::json manifest = {
            {"version", version},
            {"platforms", {{"linux-x86_64-appimage", {{"url", server.url(kPackagePath)}, {"signature", signature}}}}}};
        if (notes) manifest["notes"] = *notes;
        server.route(kManifestPath, {{"body", manifest.dump()}});
        server.route(kPackagePath, {{"body_file", server.write_file("package.bin", package).string()}});
    }

    int requests_to(const std::string& path) {
        int count = 0;
        for (const auto& request : server.requests()) count += request.path == path;
        return count;
    }

    std::vector<std::string> phases() {
        std::vector<std::string> seen;
        for (const auto& event : platform.emitted_snapshot()) {
            if (event.event == "update-progress") continue;
            EXPECT_EQ(event.event, "update-phase");
            seen.push_back(event.payload.dump());
        }
        return seen;
    }

    static constexpr const char* kManifestPath = "/latest.json";
    static constexpr const char* kPackagePath = "/Korvel.AppImage";
    static inline const std::string kOldApp = testing::elf_bytes(3000, 'o');
    static inline const std::string kPackage = testing::elf_bytes(100000, 'n');
    static constexpr const char* kAvailable = R"({"status":"available","version":"0.3.0","notes":"Better things"})";
    static constexpr const char* kReady = R"({"status":"ready","version":"0.3.0","notes":"Better things"})";
    static constexpr const char* kReadyPhase = R"({"phase":"ready","version":"0.3.0","notes":"Better things"})";
    static constexpr const char* kRejectedPhase = R"({"phase":"rejected","version":"","notes":""})";

    static inline testing::MinisignKeyPair* key_ = nullptr;
    testing::ScratchDir root;
    std::filesystem::path config = root / "config";
    std::filesystem::path staging = staging_directory(config);
    std::filesystem::path app = root / "apps" / "Korvel.AppImage";
    std::string signature;
    testing::UpdateServer server;
    testing::FakePlatform platform;
    std::unique_ptr<UpdateService> service;  // destroyed first: it waits for its workers
};

}  // namespace korvel::update_flow
