#include "update_flow/failed_updates.h"
#include "update_flow/restart_watch.h"

#include "install/file_fixture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

using testing::read_file;

TEST(FailedUpdates, RemembersEachVersionOnceAndShowsTheNoticeOnlyInTheRestoredVersion) {
    auto record = FailedUpdates{}.with_rollback("0.3.0", "0.2.0").with_rollback("v0.3.0", "0.2.0");
    EXPECT_EQ(record.versions, std::vector<std::string>{"0.3.0"});
    EXPECT_TRUE(record.contains(" v0.3.0"));
    EXPECT_FALSE(record.contains("0.3"));
    EXPECT_FALSE(record.contains("0.3.0-beta"));
    EXPECT_FALSE(record.contains("0.3.1"));
    EXPECT_FALSE(record.contains("0.4.0"));

    EXPECT_EQ(notice_for(record, "0.2.0"), (RollbackNotice{"v0.3.0", "0.2.0"}));
    EXPECT_EQ(notice_for(record, "0.4.0"), std::nullopt);

    EXPECT_EQ(parse_failed_updates(failed_updates_text(record)), record);
    EXPECT_EQ(parse_failed_updates(failed_updates_text(FailedUpdates{{"0.3.0"}, std::nullopt})),
              (FailedUpdates{{"0.3.0"}, std::nullopt}));
}

TEST(FailedUpdates, ReadsWhatItCanOfADamagedRecord) {
    const std::pair<const char*, FailedUpdates> cases[] = {
        {"", {}},
        {"[\"0.3.0\"]", {}},
        {"{\"versions\": [\"0.3.0\", 7], \"notice\": {\"failed\": \"0.3.0\"}}", {{"0.3.0"}, std::nullopt}},
        {"{\"versions\": \"0.3.0\", \"notice\": {\"failed\": \"0.3.0\", \"restored\": \"0.2.0\"}}",
         {{}, RollbackNotice{"0.3.0", "0.2.0"}}},
        {"{\"versions\": [\"0.3.0\"], \"versions\": []}", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_failed_updates(text), expected) << text;
}

TEST(WatchRecord, RoundTripsAndRefusesRelativeOrMissingPaths) {
    const WatchRecord record{"0.3.0", "0.2.0", "/home/u/App.AppImage", "/tmp/korvel-previous-app-x/previous.AppImage",
                             this_process()};
    EXPECT_FALSE(record.process.empty());
    EXPECT_EQ(parse_watch_record(watch_record_text(record)), record);
    // A record of an earlier version of the application names no process.
    EXPECT_EQ(parse_watch_record(R"({"version":"0.3.0","previous_version":"0.2.0","target":"/a","backup":"/b"})"),
              (WatchRecord{"0.3.0", "0.2.0", "/a", "/b", ""}));
    EXPECT_EQ(parse_watch_record(R"({"version":"0.3.0","previous_version":"0.2.0","target":"App","backup":"/b"})"),
              std::nullopt);
    EXPECT_EQ(parse_watch_record(R"({"version":"0.3.0","previous_version":"0.2.0","target":"/a"})"), std::nullopt);
}

class RestartWatch : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(tmp);
        target = dir.write("App.AppImage", "old");
        environment.tmpdir = tmp.string();
    }

    // The old file kept, the new one in its place, the watch armed.
    WatchRecord install_new() {
        dir.write("App.AppImage", "old");
        auto kept = keep_previous_file(target, environment);
        EXPECT_TRUE(kept);
        dir.write("incoming", "new");
        std::filesystem::rename(dir / "incoming", target);
        WatchRecord record{"0.3.0", "0.2.0", target, *kept};
        EXPECT_TRUE(arm_watch(config, record));
        return record;
    }

    testing::ScratchDir dir;
    std::filesystem::path config = dir / "config";
    std::filesystem::path tmp = dir / "tmp";
    std::filesystem::path target;
    install::InstallEnvironment environment;
};

TEST_F(RestartWatch, KeepsThePreviousFileUnderASecondNameInAPrivateDirectory) {
    struct stat before{};
    ::stat(target.c_str(), &before);
    auto kept = keep_previous_file(target, environment);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->parent_path().parent_path(), tmp);
    struct stat after{}, directory{};
    ::stat(kept->c_str(), &after);
    ::stat(kept->parent_path().c_str(), &directory);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(directory.st_mode & 0777, 0700u);
    discard_previous_file(*kept);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_EQ(read_file(target), "old");
}

TEST_F(RestartWatch, AHealthyReportOfTheWatchedVersionRemovesTheKeptFileAndTheRecord) {
    auto record = install_new();
    EXPECT_EQ(report_healthy(config, "0.2.0", target), HealthReport::NotWatched);
    EXPECT_TRUE(std::filesystem::exists(record.backup));

    EXPECT_EQ(report_healthy(config, "v0.3.0", target), HealthReport::Confirmed);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(config));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(report_healthy(config, "0.3.0", target), HealthReport::NotWatched);
}

// The records are files of the configuration folder: one that is a link is
// not read, so a link planted there cannot have the start put a file back.
TEST_F(RestartWatch, ARecordThatIsALinkIsNotFollowed) {
    const auto files = WatchFiles::in(config);
    install_new();
    std::filesystem::rename(files.armed, dir / "elsewhere.json");
    std::filesystem::create_symlink(dir / "elsewhere.json", files.rollback);
    EXPECT_EQ(finish_interrupted_watch(config, "0.3.0", target), InterruptedWatch::None);
    EXPECT_EQ(read_file(target), "new");
}

TEST_F(RestartWatch, TheNextStartFinishesAnInterruptedClaim) {
    const auto files = WatchFiles::in(config);

    auto record = install_new();
    std::filesystem::rename(files.armed, files.healthy);
    EXPECT_EQ(finish_interrupted_watch(config, "0.3.0", target), InterruptedWatch::Finished);
    EXPECT_EQ(read_file(target), "new");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(config));
    EXPECT_EQ(finish_interrupted_watch(config, "0.3.0", target), InterruptedWatch::None);

    // A replacement killed before its restart: the version that starts next
    // is the one the record does not name. A start of the named version is
    // the watched one and leaves the record alone.
    dir.write("App.AppImage", "old");
    auto armed = keep_and_arm(config, target, "0.3.0", "0.2.0", environment);
    ASSERT_TRUE(armed);
    EXPECT_EQ(read_file(armed->backup), "old");
    EXPECT_EQ(finish_interrupted_watch(config, "0.3.0", target), InterruptedWatch::None);
    EXPECT_TRUE(std::filesystem::exists(files.armed));
    EXPECT_EQ(finish_interrupted_watch(config, "0.2.0", target), InterruptedWatch::Finished);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(config));

    // A rollback claim found by the new version: the previous file goes back
    // and the new version must hand over to it.
    record = install_new();
    std::filesystem::rename(files.armed, files.rollback);
    EXPECT_EQ(finish_interrupted_watch(config, "0.3.0", target), InterruptedWatch::RestartIntoRestored);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_FALSE(std::filesystem::exists(files.rollback));
    EXPECT_EQ(read_failed_updates(config), FailedUpdates{}.with_rollback("0.3.0", "0.2.0"));

    // Found by the previous version after the file was put back: carry on.
    record = install_new();
    std::filesystem::rename(files.armed, files.rollback);
    std::filesystem::rename(record.backup, target);
    EXPECT_EQ(finish_interrupted_watch(config, "0.2.0", target), InterruptedWatch::Finished);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// Records that another hand put in the configuration folder, or another copy
// of the application sharing it: each names an existing file as the backup,
// and the start neither moves nor removes it, nor the record.
TEST_F(RestartWatch, ARecordThatDoesNotNameOurFilesIsLeftUntouched) {
    const auto files = WatchFiles::in(config);
    const auto victim = dir.write("victim", "precious");
    auto kept = install_new().backup;  // a real private folder, for the cases that borrow it
    ::unlink(kept.c_str());
    const auto open_folder = tmp / "korvel-previous-app-open";
    std::filesystem::create_directories(open_folder);
    ::chmod(open_folder.c_str(), 0755);
    const auto linked_folder = tmp / "korvel-previous-app-link";
    std::filesystem::create_directory_symlink(dir.path(), linked_folder);
    const std::pair<const char*, WatchRecord> cases[] = {
        {"backup outside a private folder", {"0.3.0", "0.2.0", target, victim}},
        {"another target", {"0.3.0", "0.2.0", victim, kept}},
        {"private folder open to others", {"0.3.0", "0.2.0", target, open_folder / "previous.AppImage"}},
        {"private folder that is a link", {"0.3.0", "0.2.0", target, linked_folder / "previous.AppImage"}},
    };
    for (const auto& [name, record] : cases) {
        SCOPED_TRACE(name);
        std::filesystem::copy_file(victim, open_folder / "previous.AppImage",
                                   std::filesystem::copy_options::overwrite_existing);
        for (const auto& path : {files.armed, files.healthy, files.rollback}) {
            dir.write("record", watch_record_text(record));
            std::filesystem::rename(dir / "record", path);
            EXPECT_NE(finish_interrupted_watch(config, "0.2.0", target), InterruptedWatch::RestartIntoRestored);
            if (path == files.armed) {
                EXPECT_EQ(report_healthy(config, "0.3.0", target), HealthReport::NotWatched);
            }
            EXPECT_TRUE(std::filesystem::exists(path));
            std::filesystem::remove(path);
            EXPECT_EQ(read_file(victim), "precious");
            EXPECT_EQ(read_file(open_folder / "previous.AppImage"), "precious");
            EXPECT_EQ(read_file(target), "new");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(failed_updates_path(config)));
}

// The watch belongs to the process that restarts into the new version: a
// second start of it, or another copy of the application (another file, the
// same folder), neither claims nor removes the record. Once the watched
// process is gone with nobody to claim it, the next start rolls back.
TEST_F(RestartWatch, OnlyTheWatchedProcessClaimsTheWatch) {
    const auto files = WatchFiles::in(config);
    int identity[2];
    ASSERT_EQ(::pipe(identity), 0);
    const pid_t watched = ::fork();
    if (watched == 0) {
        const std::string self = this_process();
        (void)::write(identity[1], self.data(), self.size());
        ::close(identity[1]);
        for (;;) ::pause();
    }
    ::close(identity[1]);
    char buffer[512];
    const ssize_t length = ::read(identity[0], buffer, sizeof buffer);
    ::close(identity[0]);
    ASSERT_GT(length, 0);

    auto record = install_new();
    record.process.assign(buffer, static_cast<std::size_t>(length));
    ASSERT_TRUE(arm_watch(config, record));
    const auto other_copy = dir.write("Other.AppImage", "another copy");

    EXPECT_EQ(report_healthy(config, "0.3.0", target), HealthReport::NotWatched);
    EXPECT_EQ(finish_interrupted_watch(config, "0.3.0", target), InterruptedWatch::None);
    EXPECT_EQ(report_healthy(config, "0.3.0", other_copy), HealthReport::NotWatched);
    EXPECT_EQ(finish_interrupted_watch(config, "0.2.0", other_copy), InterruptedWatch::None);
    EXPECT_TRUE(std::filesystem::exists(files.armed));
    EXPECT_TRUE(std::filesystem::exists(record.backup));

    ::kill(watched, SIGKILL);
    ::waitpid(watched, nullptr, 0);
    EXPECT_EQ(finish_interrupted_watch(config, "0.3.0", target), InterruptedWatch::RestartIntoRestored);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_EQ(read_failed_updates(config), FailedUpdates{}.with_rollback("0.3.0", "0.2.0"));
}

// Records of another user in the configuration folder are not acted on.
TEST_F(RestartWatch, RecordsOfAnotherUserAreNotActedOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const auto files = WatchFiles::in(config);
    install_new();
    std::filesystem::rename(files.armed, files.rollback);
    ASSERT_EQ(::chown(files.rollback.c_str(), 65534, 65534), 0);
    EXPECT_EQ(finish_interrupted_watch(config, "0.3.0", target), InterruptedWatch::None);
    EXPECT_EQ(read_file(target), "new");

    testing::write_file(failed_updates_path(config), failed_updates_text(FailedUpdates{}.with_rollback("0.3.0", "0.2.0")));
    ASSERT_EQ(::chown(failed_updates_path(config).c_str(), 65534, 65534), 0);
    EXPECT_EQ(read_failed_updates(config), FailedUpdates{});
}

}  // namespace
}  // namespace korvel::update_flow
