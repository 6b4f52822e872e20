// The update service killed with SIGKILL while it stages a package and while
// it installs one. Whenever the kill lands, "package.bin" is complete or
// absent, the application file is the complete old or the complete new one,
// and the next start finishes or drops the update, leaving no partial file.
#include "fault_injection/fault_fixture.h"
#include "install/replace_with_backup.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::fault {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using update_flow::kMetaFileName;
using update_flow::kPackageFileName;
using update_flow::kPartialPackageFileName;

// Each case spawns fault_child, kills it with SIGKILL once a chosen file state appears plus a
// delay, then checks the files left behind. It then runs the next start inside this process.
class KilledUpdates : public update_flow::UpdateServiceTest {
protected:
    void SetUp() override {
        UpdateServiceTest::SetUp();
        // Publishes the large package so that staging and installing last long enough for a kill
        // to land in the middle of a write.
        publish("0.3.0", kBig, "0.3.0");
    }

    // Starts fault_child in `mode` against this test's server and directories.
    pid_t spawn(const char* mode) {
        // The keys written here are those fault_child reads from its settings file.
        const auto settings_file = root.write(
            "child.json", nlohmann::json{{"config_dir", config.string()},
                                         {"app", app.string()},
                                         {"tmp", (root / "tmp").string()},
                                         {"endpoint", server.url(kManifestPath)},
                                         {"pubkey", key_->pubkey_base64()}}
                              .dump());
        pid_t child = ::fork();
        if (child == 0) {
            // The child's output is discarded; the cases judge only by the files left behind.
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::execl(KORVEL_FAULT_CHILD, KORVEL_FAULT_CHILD, mode, settings_file.c_str(), nullptr);
            ::_exit(127);
        }
        return child;
    }

    // Kills the child `delay` after `moment` first holds. False when the child
    // ended by itself before that.
    bool kill_when(pid_t child, const std::function<bool()>& moment, std::chrono::microseconds delay) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        int status = 0;
        // Polls every 100 µs. Each turn also notices a child that ended on its own, and gives up
        // after the deadline.
        while (!moment()) {
            if (::waitpid(child, &status, WNOHANG) == child) {
                // The child finished before the moment. It counts as a failure only if it did not
                // exit with 0, and the case counts as not killed.
                ADD_FAILURE_IF_CRASHED(status);
                return false;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                ADD_FAILURE() << "the moment never came";
                return false;
            }
            std::this_thread::sleep_for(100us);
        }
        // The delay spreads the kill points. With 0 µs the kill follows as soon as the moment is
        // seen.
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        // A child that finished on its own during the delay is checked for a clean exit, and the
        // result is false.
        if (WIFEXITED(status)) ADD_FAILURE_IF_CRASHED(status);
        // True only when this SIGKILL is what ended the child. Callers add the bool as 0 or 1 to
        // count the kills that landed.
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    static void ADD_FAILURE_IF_CRASHED(int status) {
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "the child failed, status " << status;
    }

    void expect_complete_application() {
        ASSERT_TRUE(std::filesystem::exists(app)) << "the application file is missing";
        const std::string content = read_file(app);
        // The file must be either the old one or the whole new one. The size is printed to show
        // how much of a partial file was written.
        EXPECT_TRUE(content == kOldApp || content == kBig) << "partial application file of " << content.size() << " bytes";
        EXPECT_EQ(testing::mode_of(app), 0755);
    }

    // Used to assert that only "Korvel.AppImage" remains, with no incoming copy, backup or other
    // leftover beside it.
    std::vector<std::string> application_directory() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(app.parent_path()))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The next start of the application, in this process.
    bool next_start() {
        // Drops any service from earlier steps and zeroes `restarts`, so the count reflects only
        // this start.
        service.reset();
        platform.restarts = 0;
        start();
        bool restarting = service->install_staged_update_at_startup();
        service.reset();
        return restarting;
    }

    // Each delay case starts fresh: no configuration folder, an empty scratch directory, and the
    // old application with mode 0755.
    void reset_files() {
        std::filesystem::remove_all(config);
        std::filesystem::remove_all(root / "tmp");
        std::filesystem::create_directories(root / "tmp");
        testing::write_file(app, kOldApp, 0755);
    }

    // 48 MiB, from 48 << 20.
    static inline const std::string kBig = testing::elf_bytes(48 << 20, 'k');
};

TEST_F(KilledUpdates, DuringStaging) {
    int killed_mid_write = 0;
    for (auto delay : {0us, 2000us, 10000us, 40000us, 150000us}) {
        SCOPED_TRACE("killed " + std::to_string(delay.count()) + " us after staging began");
        reset_files();
        pid_t child = spawn("download");
        const bool killed = kill_when(
            child,
            [&] { return std::filesystem::exists(staging / kPartialPackageFileName) ||
                         std::filesystem::exists(staging / kPackageFileName); },
            delay);

        const bool staged_package = std::filesystem::exists(staging / kPackageFileName);
        const bool staged_meta = std::filesystem::exists(staging / kMetaFileName);
        // Counts kills that left no complete package, proving at least one kill cut the write
        // short.
        if (killed && !staged_package) ++killed_mid_write;
        if (staged_package) EXPECT_EQ(read_file(staging / kPackageFileName), kBig) << "partial \"package.bin\"";
        if (staged_meta) {
            // The metadata may only exist beside a complete package.
            EXPECT_TRUE(staged_package);
            EXPECT_TRUE(update_flow::parse_meta(read_file(staging / kMetaFileName)));
        }
        EXPECT_EQ(read_file(app), kOldApp);

        const bool restarting = next_start();
        // The next start installs only when both staged files survived, and it must leave no
        // staging directory in either case.
        EXPECT_EQ(restarting, staged_package && staged_meta);
        EXPECT_EQ(read_file(app), restarting ? kBig : kOldApp);
        EXPECT_FALSE(std::filesystem::exists(staging)) << "the next start left the staging directory";
        EXPECT_EQ(application_directory(), std::vector<std::string>{"Korvel.AppImage"});
    }
    EXPECT_GT(killed_mid_write, 0) << "no kill landed while the package was being written";
}

TEST_F(KilledUpdates, DuringInstallationAtStartup) {
    // Either the incoming copy or the backup appearing beside the application marks the start of
    // the installation.
    const auto incoming = app.parent_path() / ".Korvel.AppImage.incoming";
    const auto previous = install::backup_path_of(app);
    int killed = 0;
    for (auto delay : {0us, 1000us, 5000us, 20000us, 80000us}) {
        SCOPED_TRACE("killed " + std::to_string(delay.count()) + " us after the installation began");
        reset_files();
        start();
        ASSERT_EQ(check(), kAvailable);
        ASSERT_EQ(call("download_update"), kReady);
        // The service is dropped so that the child's start-up installation works on the staged
        // files alone.
        service.reset();  // the application ends with the package staged

        pid_t child = spawn("startup");
        killed += kill_when(child, [&] { return std::filesystem::exists(incoming) || std::filesystem::exists(previous); },
                            delay);
        expect_complete_application();

        // The next start completes the installation when the staged files
        // survived whole (a kill while the staging directory was being removed
        // leaves part of it, which is refused); either way the new version is
        // in place after it.
        const bool staging_left = std::filesystem::exists(staging / kPackageFileName) &&
                                  std::filesystem::exists(staging / kMetaFileName);
        EXPECT_EQ(next_start(), staging_left);
        EXPECT_EQ(read_file(app), kBig);
        EXPECT_FALSE(std::filesystem::exists(staging));
        EXPECT_EQ(application_directory(), std::vector<std::string>{"Korvel.AppImage"});
    }
    EXPECT_GT(killed, 0) << "no kill landed during the installation";
}

TEST_F(KilledUpdates, DuringTheInstallCommand) {
    int killed = 0;
    for (auto delay : {0us, 1000us, 5000us, 20000us, 80000us}) {
        SCOPED_TRACE("killed " + std::to_string(delay.count()) + " us after the installation began");
        reset_files();
        pid_t child = spawn("install");
        // The installation begins with its scratch directory.
        killed += kill_when(child, [&] { return !std::filesystem::is_empty(root / "tmp"); }, delay);
        expect_complete_application();
        EXPECT_FALSE(std::filesystem::exists(staging)) << "the install command removes the staged copy first";

        // The install command removed the staged copy, so the next start has nothing to install
        // and leaves whichever complete application the kill left.
        EXPECT_FALSE(next_start());
        expect_complete_application();
        EXPECT_EQ(application_directory(), std::vector<std::string>{"Korvel.AppImage"});
    }
    EXPECT_GT(killed, 0) << "no kill landed during the installation";
}

}  // namespace
}  // namespace korvel::fault
