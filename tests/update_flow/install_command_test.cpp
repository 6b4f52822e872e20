/*
 * Tests of the install_update command once a download has staged a package. A successful install
 * replaces the application file, requests one restart and keeps the previous file in an owner-only
 * directory under the temporary root. That file stays until the restarted version answers
 * confirm_start. Installing consumes the offer and the staged state, so any later install or
 * download fails. A failed install clears both in memory and on disk, keeps no previous file and
 * writes no watch record. The updates window is closed whatever the outcome.
 */
#include "update_flow/service_fixture.h"

namespace korvel::update_flow {
namespace {

using InstallCommand = UpdateServiceTest;
using testing::read_file;

TEST_F(InstallCommand, InstallsTheStagedPackageAndRestarts) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    ASSERT_EQ(check(), kAvailable);
    // Install needs a staged package, so each test downloads first.
    ASSERT_EQ(call("download_update"), kReady);

    EXPECT_EQ(call("install_update"), R"({"status":"installed"})");
    EXPECT_EQ(platform.restarts, 1);
    EXPECT_EQ(read_file(app), kPackage);
    // The installed file is made executable for everyone and writable only by its owner.
    EXPECT_EQ(testing::mode_of(app), 0755);
    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_FALSE(service->state().look().offered);

    EXPECT_EQ(call("install_update"), R"({"status":"failed"})") << "the first install took the state";
    EXPECT_EQ(platform.restarts, 1);
}

TEST_F(InstallCommand, NothingStagedFailsAndForgetsTheOffer) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    // With nothing staged, install fails; after the next check finds an offer, install fails again
    // and also discards that offer.
    EXPECT_EQ(call("install_update"), R"({"status":"failed"})");

    ASSERT_EQ(check(), kAvailable);
    EXPECT_EQ(call("install_update"), R"({"status":"failed"})");
    // The discarded offer makes download fail without fetching the package, which the zero package
    // request count shows.
    EXPECT_EQ(call("download_update"), R"({"status":"failed"})");
    EXPECT_EQ(requests_to(kPackagePath), 0);
    EXPECT_EQ(platform.restarts, 0);
    EXPECT_EQ(read_file(app), kOldApp);
}

TEST_F(InstallCommand, ClosesTheUpdatesWindowWhateverFollows) {
    start();
    auto updates = platform.add_window("updates");
    auto main = platform.add_window("main");
    // Even this failing install closes the window named "updates" and leaves the others open.
    EXPECT_EQ(call("install_update"), R"({"status":"failed"})");
    EXPECT_TRUE(updates->closed);
    EXPECT_FALSE(main->closed);
}

TEST_F(InstallCommand, FailedInstallationForgetsTheUpdateInMemoryAndOnDisk) {
    struct Case {
        const char* name;
        std::string package;
        std::function<void()> before_install;
        const char* reply;
    };
    // A signed package that cannot be installed replies failed, and a missing application file
    // replies offline.
    std::vector<Case> cases{
        {"package that is no executable", "#!/bin/sh\necho signed but not installable\n", [] {},
         R"({"status":"failed"})"},
        {"application file gone", kPackage, [&] { std::filesystem::remove(app); }, R"({"status":"offline"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The application file is written again for each case because the second case removes it.
        testing::write_file(app, kOldApp, 0755);
        start();
        publish("0.3.0", c.package, "0.3.0");
        ASSERT_EQ(check(), kAvailable);
        ASSERT_EQ(call("download_update"), kReady);
        c.before_install();

        EXPECT_EQ(call("install_update"), c.reply);
        EXPECT_EQ(platform.restarts, 0);
        EXPECT_FALSE(std::filesystem::exists(staging)) << "the next start installs nothing";
        EXPECT_TRUE(std::filesystem::is_empty(root / "tmp")) << "nothing kept for a watch";
        EXPECT_FALSE(std::filesystem::exists(config / kWatchFileName));
        EXPECT_EQ(call("download_update"), R"({"status":"failed"})");
        service.reset();
    }
}

TEST_F(InstallCommand, KeepsThePreviousVersionUntilTheNewOneConfirmsItsStart) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    ASSERT_EQ(check(), kAvailable);
    ASSERT_EQ(call("download_update"), kReady);
    ASSERT_EQ(call("install_update"), R"({"status":"installed"})");

    // The previous file, privately, on the application's file system.
    std::vector<std::filesystem::path> kept;
    // The previous file is looked for anywhere under the temporary root and must be the only
    // regular file there.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "tmp"))
        if (entry.is_regular_file()) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), kOldApp);
    EXPECT_EQ(testing::mode_of(kept[0].parent_path()), 0700);
    EXPECT_EQ(read_file(app), kPackage);
    EXPECT_EQ(std::filesystem::directory_iterator(app.parent_path())->path(), app) << "nothing beside the app";

    // The restarted version: the workspace page confirms the start.
    service.reset();
    // The service starts again as version 0.3.0; confirm_start replies current and removes both
    // the kept file and every record in the configuration folder.
    auto next = settings_for({server.url(kManifestPath)});
    next.version = "0.3.0";
    start(next);
    EXPECT_EQ(call("confirm_start"), R"({"status":"current"})");
    EXPECT_TRUE(std::filesystem::is_empty(root / "tmp"));
    EXPECT_TRUE(std::filesystem::is_empty(config));
}

}  // namespace
}  // namespace korvel::update_flow
