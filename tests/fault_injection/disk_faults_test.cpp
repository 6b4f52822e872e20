// A staging directory on a full disk and an application directory that
// cannot be written: the commands fail in their documented status and leave
// no partial file behind. Both need a tmpfs of their own; without the right
// to mount one, they are skipped.
#include "fault_injection/fault_fixture.h"
#include "install/tmpfs_mount.h"

#include <sys/statvfs.h>

namespace korvel::fault {
namespace {

using testing::read_file;

class DiskFaults : public update_flow::UpdateServiceTest {
protected:
    std::uint64_t free_bytes(const std::filesystem::path& path) {
        struct statvfs fs{};
        EXPECT_EQ(::statvfs(path.c_str(), &fs), 0);
        return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    }
};

TEST_F(DiskFaults, FullDiskUnderTheStagingDirectory) {
    auto disk = testing::TmpfsMount::create(root / "small-disk");  // 16 MiB
    if (!disk) GTEST_SKIP() << testing::kNoMountReason;
    const std::uint64_t free_before = free_bytes(disk->path());
    auto settings = settings_for({server.url(kManifestPath)});
    settings.config_dir = disk->path() / "config";
    start(settings);
    const auto staging_on_disk = update_flow::staging_directory(*settings.config_dir);

    const std::string package = testing::elf_bytes(24 << 20, 'f');
    publish("0.3.0", package, "0.3.0");
    ASSERT_EQ(check(), kAvailable);
    EXPECT_EQ(call("download_update"), R"({"status":"failed"})");
    EXPECT_TRUE(phases().empty());
    EXPECT_FALSE(std::filesystem::exists(staging_on_disk)) << "a partial package remained";
    EXPECT_GE(free_bytes(disk->path()) + 64 * 1024, free_before) << "the space of the partial file was not given back";
    EXPECT_FALSE(service->state().look().offered);
    EXPECT_EQ(call("install_update"), R"({"status":"failed"})");
    EXPECT_EQ(read_file(app), kOldApp);

    // A package that fits is staged on the same disk afterwards.
    publish("0.3.0", kPackage, "0.3.0");
    ASSERT_EQ(check(), kAvailable);
    EXPECT_EQ(call("download_update"), kReady);
    EXPECT_EQ(read_file(staging_on_disk / update_flow::kPackageFileName), kPackage);
}

class ReadOnlyApplication : public DiskFaults {
protected:
    void SetUp() override {
        DiskFaults::SetUp();
        disk.emplace(testing::TmpfsMount::create(root / "apps-ro"));
        if (!*disk) GTEST_SKIP() << testing::kNoMountReason;
        app = mount().path() / "Korvel.AppImage";
        testing::write_file(app, kOldApp, 0755);
        ASSERT_TRUE(mount().make_read_only());
    }

    void expect_application_untouched() {
        EXPECT_EQ(read_file(app), kOldApp);
        EXPECT_EQ(testing::mode_of(app), 0755);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(mount().path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"Korvel.AppImage"});
        EXPECT_FALSE(std::filesystem::exists(staging));
        EXPECT_EQ(platform.restarts, 0);
    }

    testing::TmpfsMount& mount() { return **disk; }

    std::optional<std::optional<testing::TmpfsMount>> disk;
};

TEST_F(ReadOnlyApplication, InstallCommandFails) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    ASSERT_EQ(check(), kAvailable);
    ASSERT_EQ(call("download_update"), kReady);
    EXPECT_EQ(call("install_update"), R"({"status":"failed"})");
    expect_application_untouched();
    // Scratch directories of the attempt are gone as well.
    EXPECT_TRUE(std::filesystem::is_empty(root / "tmp"));
}

TEST_F(ReadOnlyApplication, StartupInstallationGivesUpAndClearsTheStagingDirectory) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    ASSERT_EQ(check(), kAvailable);
    ASSERT_EQ(call("download_update"), kReady);
    service.reset();  // the application ends without installing

    start();
    EXPECT_FALSE(service->install_staged_update_at_startup());
    expect_application_untouched();
}

}  // namespace
}  // namespace korvel::fault
