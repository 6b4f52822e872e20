// Writing ".window-state.json" on disk: where, and what a failure or a kill leaves.
#include "files/durable_file.h"
#include "window_state/window_state_tracker.h"

#include "fakes/fake_platform.h"
#include "support/fifo.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::window_state {
namespace {

std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

TEST(StateFile, TheConfigurationDirectoryIsCreatedAtTheFirstExit) {
    TempDir dir;
    const auto config_dir = dir.path() / "config" / "app.korvelworkspace";
    testing::FakePlatform platform;
    WindowStateTracker tracker(platform, config_dir);
    tracker.load();
    tracker.window_ready("main");

    ASSERT_TRUE(tracker.save());
    EXPECT_EQ(entries(config_dir), std::vector<std::string>{".window-state.json"});
    EXPECT_TRUE(parse_window_records(read_text(config_dir / ".window-state.json")));
}

TEST(StateFile, SavingFailsCleanlyWhenTheFileCannotBeWritten) {
    TempDir dir;
    testing::FakePlatform platform;

    write_text(dir.path() / "plain-file", "x");
    WindowStateTracker under_a_file(platform, dir.path() / "plain-file" / "app.korvelworkspace");
    EXPECT_FALSE(under_a_file.save());

    WindowStateTracker unknown_dir(platform, std::nullopt);
    EXPECT_FALSE(unknown_dir.save());

    // Something that is not a file sits where the file goes: it stays, and no
    // temporary file is left behind.
    std::filesystem::create_directory(dir.path() / ".window-state.json");
    WindowStateTracker blocked(platform, dir.path());
    blocked.window_ready("main");
    EXPECT_FALSE(blocked.save());
    auto names = entries(dir.path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".window-state.json", "plain-file"}));
}

// Only a regular file of the configuration folder is read: a FIFO would hold
// the start up, a link would read (and at exit replace) a file elsewhere.
TEST(StateFile, OnlyARegularFileIsLoaded) {
    TempDir dir;
    WindowRecord saved;
    saved.width = 800;
    write_text(dir.path() / "elsewhere.json", format_window_records({{"main", saved}}));
    const auto file = dir.path() / ".window-state.json";
    for (const char* kind : {"fifo", "link"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove(file);
        if (kind == std::string("fifo")) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            std::filesystem::create_symlink(dir.path() / "elsewhere.json", file);
        }
        testing::FakePlatform platform;
        auto window = platform.add_window("main");
        WindowStateTracker tracker(platform, dir.path());
        std::optional<std::string> loaded;
        auto pending = std::async(std::launch::async, [&] { loaded = tracker.load(); });
        if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << "loading waited for a writer of the geometry file";
            testing::release_fifo_reader(file);
            pending.wait();
        }
        EXPECT_EQ(loaded, std::nullopt);  // nor does the start window's placement get it
        tracker.window_ready("main");
        EXPECT_NE(window->size.width, 800u);
    }
}

// A disk that fills up in the middle of the save (here: a file size limit) must
// leave the previous file whole.
TEST(StateFile, AFullDiskDuringTheSaveLeavesThePreviousFile) {
    TempDir dir;
    const auto file = dir.path() / ".window-state.json";
    WindowRecord previous;
    previous.width = 800;
    const std::string previous_text = format_window_records({{"main", previous}});
    write_text(file, previous_text);

    testing::FakePlatform platform;
    platform.add_window("main")->size = {1024, 768};
    WindowStateTracker tracker(platform, dir.path());
    tracker.load();
    tracker.window_ready("main");

    rlimit saved_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved_limit;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = tracker.save();
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, saved_handler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(read_text(file), previous_text);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{".window-state.json"});
}

// Replaces the file over and over in a child process and kills it at an
// arbitrary moment: the file must hold either the old or the new content.
TEST(StateFile, AKillWhileTheFileIsReplacedLeavesTheOldOrTheNewContent) {
    TempDir dir;
    const auto file = dir.path() / ".window-state.json";
    WindowRecords old_records, new_records;
    for (int i = 0; i < 20000; ++i) {
        const std::string label = "window-" + std::to_string(i);
        old_records[label] = WindowRecord{};
        new_records[label].width = 640;
    }
    const std::string old_text = format_window_records(old_records);
    const std::string new_text = format_window_records(new_records);
    write_text(file, old_text);

    std::mt19937 random(12345);
    for (int round = 0; round < 10; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)!::write(ready[1], "r", 1);
            for (int i = 0;; ++i) (void)files::write_file_durably(file, i % 2 ? old_text : new_text);
        }
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        const std::string text = read_text(file);
        ASSERT_TRUE(text == old_text || text == new_text) << "round " << round << ": " << text.size() << " bytes";
    }
}

}  // namespace
}  // namespace korvel::window_state
