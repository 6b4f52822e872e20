// Files planted in the configuration folder, as another local user or a
// broken disk could leave them: a FIFO, a link, a file far too large. The
// update service runs in a process of its own (fault_child) so that a read
// that waits or a crash shows as what it is; the process must do its work and
// end normally every time.
#include "fault_injection/fault_fixture.h"
#include "update_flow/stored_settings.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace korvel::fault {
namespace {

using namespace std::chrono_literals;
using testing::read_file;
using update_flow::kMetaFileName;
using update_flow::kPackageFileName;

struct ChildRun {
    bool ended = false;  // false: still running at the deadline, then killed
    int status = 0;
    std::string out;
};

class HostileFiles : public update_flow::UpdateServiceTest {
protected:
    // Runs fault_child in `mode` against this test's server and directories.
    ChildRun run_child(const char* mode) {
        const auto settings_file = root.write(
            "child.json", nlohmann::json{{"config_dir", config.string()},
                                         {"app", app.string()},
                                         {"tmp", (root / "tmp").string()},
                                         {"endpoint", server.url(kManifestPath)},
                                         {"pubkey", key_->pubkey_base64()}}
                              .dump());
        const auto out_file = root / "child.out";
        pid_t child = ::fork();
        if (child == 0) {
            const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::execl(KORVEL_FAULT_CHILD, KORVEL_FAULT_CHILD, mode, settings_file.c_str(), nullptr);
            ::_exit(127);
        }
        ChildRun run;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (::waitpid(child, &run.status, WNOHANG) == child) {
                run.ended = true;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (!run.ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &run.status, 0);
        }
        run.out = read_file(out_file);
        return run;
    }

    static bool ended_normally(const ChildRun& run) {
        return run.ended && WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0;
    }

    void stage_valid_package() {
        ASSERT_TRUE(update_flow::stage_package(staging, {"0.3.0", "", key_->sign(kPackage, "version:0.3.0")},
                                   testing::to_bytes(kPackage)).ok());
    }
};

TEST_F(HostileFiles, StartupInstallationAlwaysLetsTheApplicationStart) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    const auto outside = root / "outside";
    const std::vector<Case> cases{
        {"meta.json is a FIFO",
         [&] {
             stage_valid_package();
             std::filesystem::remove(staging / kMetaFileName);
             ASSERT_EQ(::mkfifo((staging / kMetaFileName).c_str(), 0600), 0);
         }},
        {"package.bin is a FIFO",
         [&] {
             stage_valid_package();
             std::filesystem::remove(staging / kPackageFileName);
             ASSERT_EQ(::mkfifo((staging / kPackageFileName).c_str(), 0600), 0);
         }},
        {"meta.json of 4 TiB",
         [&] {
             stage_valid_package();
             std::filesystem::resize_file(staging / kMetaFileName, std::uintmax_t(1) << 42);
         }},
        {"meta.json nested 250000 deep",
         [&] {
             stage_valid_package();
             testing::write_file(staging / kMetaFileName, std::string(250000, '[') + std::string(250000, ']'));
         }},
        {"pending-update links to a valid staging directory elsewhere",
         [&] {
             ASSERT_TRUE(update_flow::stage_package(outside, {"0.3.0", "", key_->sign(kPackage, "version:0.3.0")},
                                        testing::to_bytes(kPackage)).ok());
             std::filesystem::create_directories(config);
             std::filesystem::create_directory_symlink(outside, staging);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(config);
        std::filesystem::remove_all(outside);
        c.prepare();

        const ChildRun run = run_child("startup");
        EXPECT_TRUE(ended_normally(run)) << (run.ended ? "status " + std::to_string(run.status) : "still waiting");
        EXPECT_EQ(run.out, "continuing\n");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(staging)));
        EXPECT_TRUE(read_file(app) == kOldApp) << "the application file changed";
    }
}

// The settings file is read while the operation lock is held: a FIFO there
// once kept every later command waiting.
TEST_F(HostileFiles, SettingsFileThatIsAFifoIsTakenAsAbsent) {
    publish("0.3.0", kPackage, "0.3.0");
    std::filesystem::create_directories(config);
    ASSERT_EQ(::mkfifo((config / update_flow::kSettingsFileName).c_str(), 0600), 0);

    const ChildRun run = run_child("download");
    EXPECT_TRUE(ended_normally(run)) << (run.ended ? "status " + std::to_string(run.status) : "still waiting");
    EXPECT_EQ(run.out, std::string(kAvailable) + "\n" + kReady + "\n");
}

}  // namespace
}  // namespace korvel::fault
