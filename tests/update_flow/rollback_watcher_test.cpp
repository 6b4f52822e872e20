#include "update_flow/rollback_watcher.h"

#include "update_flow/failed_updates.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

using namespace std::chrono_literals;
using testing::read_file;

// What the new version does after the restart.
enum class NewVersion {
    ExitsAtOnce,
    Crashes,
    Hangs,
    ReportsHealthyThenCrashes,
    // The previous version takes 1 s to end and execute the new one, which
    // claims the watch 1 s later: within its time to report (1.5 s), though
    // not within that time of the watcher's start.
    ExecutesLateThenReportsHealthy,
};

class RollbackWatcher : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(config);
        std::filesystem::create_directories(tmp);
        // The previous version: when started, it writes its arguments to "started".
        previous = "#!/bin/sh\necho \"$@\" > '" + (dir / "started").string() + "'\n";
        target = dir.write("App.AppImage", previous);
        ::chmod(target.c_str(), 0755);
        install::InstallEnvironment environment;
        environment.tmpdir = tmp.string();
        auto kept = keep_previous_file(target, environment);
        ASSERT_TRUE(kept);
        dir.write("incoming", "new version");
        std::filesystem::rename(dir / "incoming", target);
        record = {"0.3.0", "0.2.0", target, *kept};
        ASSERT_TRUE(arm_watch(config, record));
    }

    void TearDown() override {
        if (watched > 0) {
            ::kill(watched, SIGKILL);
            ::waitpid(watched, nullptr, 0);
        }
    }

    // Starts the new version's stand-in and the watcher of it. The stand-in
    // waits until the watcher runs.
    void restart(NewVersion behaviour, RollbackHook hook = {}) {
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        watched = ::fork();
        if (watched == 0) {
            char byte;
            ::close(go[1]);
            (void)::read(go[0], &byte, 1);
            switch (behaviour) {
                case NewVersion::ExitsAtOnce: ::_exit(1);
                // The default action, not a sanitizer's handler that would turn the
                // crash into an exit.
                case NewVersion::Crashes: ::signal(SIGSEGV, SIG_DFL); ::raise(SIGSEGV); ::_exit(1);
                case NewVersion::Hangs: for (;;) ::pause();
                case NewVersion::ReportsHealthyThenCrashes:
                    ::_exit(report_healthy(config, "0.3.0", target) == HealthReport::Confirmed ? 0 : 2);
                case NewVersion::ExecutesLateThenReportsHealthy: {
                    std::this_thread::sleep_for(1000ms);
                    const auto files = WatchFiles::in(config);
                    const std::string claim =
                        "sleep 1; mv '" + files.armed.string() + "' '" + files.healthy.string() + "'";
                    ::execl("/bin/sh", "sh", "-c", claim.c_str(), nullptr);
                    ::_exit(127);
                }
            }
        }
        ::close(go[0]);
        auto plan = plan_watch(config, record, {target.string(), "--from-watcher"});
        plan.time_to_report = 1500ms;
        plan.look_every = 20ms;
        plan.hook = std::move(hook);
        ASSERT_TRUE(start_rollback_watcher(plan, watched));
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        ::close(go[1]);
    }

    // How the stand-in ended (waitpid status).
    int ending() {
        int status = 0;
        ::waitpid(watched, &status, 0);
        watched = -1;
        return status;
    }

    bool wait_for(const std::function<bool()>& condition) {
        for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms))
            if (condition()) return true;
        return condition();
    }

    bool previous_started() { return std::filesystem::exists(dir / "started"); }

    void expect_rolled_back() {
        // Once the shell has written the line, not only made the file.
        ASSERT_TRUE(wait_for([&] { return previous_started() && !read_file(dir / "started").empty(); }));
        EXPECT_EQ(read_file(dir / "started"), "--from-watcher\n");
        EXPECT_EQ(read_file(target), previous);
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
        EXPECT_EQ(read_failed_updates(config), FailedUpdates{}.with_rollback("0.3.0", "0.2.0"));
        const auto files = WatchFiles::in(config);
        for (const auto& path : {files.armed, files.healthy, files.rollback}) EXPECT_FALSE(std::filesystem::exists(path));
    }

    testing::ScratchDir dir;
    std::filesystem::path config = dir / "config";
    std::filesystem::path tmp = dir / "tmp";
    std::filesystem::path target;
    std::string previous;
    WatchRecord record;
    pid_t watched = -1;
};

TEST_F(RollbackWatcher, PutsThePreviousVersionBackWhenTheNewOneEndsOrHangs) {
    const std::pair<NewVersion, int> cases[] = {
        {NewVersion::ExitsAtOnce, 0}, {NewVersion::Crashes, SIGSEGV}, {NewVersion::Hangs, SIGKILL}};
    for (auto [behaviour, signal] : cases) {
        SCOPED_TRACE(static_cast<int>(behaviour));
        restart(behaviour);
        const int status = ending();
        if (signal != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        }
        expect_rolled_back();
        // The next case starts from the new version again.
        TearDown();
        std::filesystem::remove(dir / "started");
        std::filesystem::remove(failed_updates_path(config));
        SetUp();
    }
}

TEST_F(RollbackWatcher, EndsWhenTheNewVersionReportsHealthyAndLeavesNoBackup) {
    restart(NewVersion::ReportsHealthyThenCrashes);
    EXPECT_EQ(WEXITSTATUS(ending()), 0);
    // A crash after the report is the new version's own: it is not rolled back.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(previous_started());
    EXPECT_EQ(read_file(target), "new version");
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(config));
}

// The time to report counts from the execution of the new version: a slow
// end of the previous one does not roll back a healthy start.
TEST_F(RollbackWatcher, TheTimeToReportBeginsWhenTheNewVersionIsExecuted) {
    restart(NewVersion::ExecutesLateThenReportsHealthy);
    EXPECT_EQ(WEXITSTATUS(ending()), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(previous_started());
    EXPECT_EQ(read_file(target), "new version");
    EXPECT_FALSE(std::filesystem::exists(failed_updates_path(config)));
}

// Whatever was planted under the name the watcher writes its record through
// is neither followed nor waited on: the previous version comes back.
TEST_F(RollbackWatcher, APlantedLinkOrFifoDoesNotHoldTheReturnUp) {
    const auto victim = dir.write("victim", "precious");
    const auto planted = failed_updates_path(config).string() + ".rollback";
    for (const char* what : {"link", "fifo"}) {
        SCOPED_TRACE(what);
        if (std::string(what) == "link") {
            std::filesystem::create_symlink(victim, planted);
        } else {
            ASSERT_EQ(::mkfifo(planted.c_str(), 0600), 0);
        }
        restart(NewVersion::ExitsAtOnce);
        ending();
        expect_rolled_back();
        EXPECT_EQ(read_file(victim), "precious");
        TearDown();
        std::filesystem::remove(dir / "started");
        std::filesystem::remove(failed_updates_path(config));
        std::filesystem::remove(planted);
        SetUp();
    }
}

// When the previous file cannot be put back, the failed version is not
// started again: the claim stays and the next start finishes the return.
TEST_F(RollbackWatcher, APreviousFileThatCannotBePutBackIsLeftToTheNextStart) {
    std::filesystem::remove(target);
    std::filesystem::create_directories(target);
    dir.write("App.AppImage/in-the-way", "x");
    restart(NewVersion::ExitsAtOnce);
    ending();
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(failed_updates_path(config)); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(previous_started());
    EXPECT_TRUE(std::filesystem::exists(WatchFiles::in(config).rollback));
    EXPECT_TRUE(std::filesystem::exists(record.backup));

    std::filesystem::remove_all(target);
    dir.write("App.AppImage", "new version");
    EXPECT_EQ(finish_interrupted_watch(config, "0.3.0", target), InterruptedWatch::RestartIntoRestored);
    EXPECT_EQ(read_file(target), previous);
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

// A watcher killed at any step leaves a complete application file, and the
// next start of whichever version is there finishes the return.
TEST_F(RollbackWatcher, AKillAtAnyStepLeavesARunnableFileAndTheNextStartFinishes) {
    for (auto killed_at : {RollbackStep::Claimed, RollbackStep::ProcessEnded, RollbackStep::Restored,
                           RollbackStep::Recorded}) {
        SCOPED_TRACE(static_cast<int>(killed_at));
        const auto marker = dir / "killed";
        restart(NewVersion::ExitsAtOnce, [killed_at, marker](RollbackStep reached) {
            if (reached != killed_at) return;
            ::close(::open(marker.c_str(), O_CREAT | O_WRONLY, 0600));
            ::raise(SIGKILL);
        });
        ending();
        ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(marker); }));
        const std::string content = read_file(target);
        EXPECT_TRUE(content == previous || content == "new version") << content;

        const auto running = content == previous ? "0.2.0" : "0.3.0";
        auto finished = finish_interrupted_watch(config, running, target);
        if (killed_at == RollbackStep::Recorded) {
            EXPECT_EQ(finished, InterruptedWatch::None);
        } else {
            EXPECT_EQ(finished, content == previous ? InterruptedWatch::Finished : InterruptedWatch::RestartIntoRestored);
        }
        EXPECT_EQ(read_file(target), previous);
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
        EXPECT_EQ(read_failed_updates(config), FailedUpdates{}.with_rollback("0.3.0", "0.2.0"));
        EXPECT_FALSE(previous_started());

        TearDown();
        std::filesystem::remove(marker);
        std::filesystem::remove(failed_updates_path(config));
        SetUp();
    }
}

}  // namespace
}  // namespace korvel::update_flow
