// An installation killed at any point must leave the application path holding
// the complete previous file or the complete new one.
#include "install/package_builder.h"
#include "install/file_fixture.h"
#include "support/scratch_dir.h"
#include "install/appimage_install.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::install {
namespace {

using testing::elf_bytes;
using testing::mode_of;
using testing::read_file;
using testing::ScratchDir;
using testing::to_bytes;
using testing::write_file;

// Runs the installation in a child that kills itself at its `kill_at`-th
// observed step. True when the child got that far and died.
bool install_killed_at(int kill_at, const std::string& package, const std::filesystem::path& app,
                       const InstallEnvironment& environment) {
    // The child counts each SwapStep callback and sends itself SIGKILL at the kill_at-th one, so
    // no cleanup or destructor runs after that point.
    pid_t child = ::fork();
    if (child == 0) {
        int seen = 0;
        const auto installed = install_appimage(to_bytes(package), app, environment, [&](SwapStep) {
            if (++seen == kill_at) ::raise(SIGKILL);
        });
        // _exit skips the child's copy of the test framework's exit handlers; code 2 marks a
        // failed install, which the parent reports.
        if (!installed) ::_exit(2);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) EXPECT_EQ(WEXITSTATUS(status), 0) << "the installation failed";
    // A normal exit means the install finished before reaching step kill_at, which ends the
    // caller's loop.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

void expect_complete_file_after_every_kill(const std::string& package, const std::string& new_content, mode_t new_mode) {
    ScratchDir root;
    auto app = root / "Korvel.AppImage";
    auto tmp = root / "tmp";
    std::filesystem::create_directories(tmp);
    InstallEnvironment environment{tmp.string(), tmp.string(), std::nullopt, std::nullopt};
    const std::string old_content = elf_bytes(2 << 20, 'o');

    // Kill points are tried from 1 upward until a run completes unkilled. Each run starts from a
    // fresh old file at 0711 and an emptied tmp, so leftovers from earlier runs play no part.
    int kill_at = 1;
    for (; kill_at < 1000; ++kill_at) {
        write_file(app, old_content, 0711);
        bool killed = install_killed_at(kill_at, package, app, environment);
        SCOPED_TRACE("killed at step " + std::to_string(kill_at));
        ASSERT_TRUE(std::filesystem::exists(app));
        std::string content = read_file(app);
        bool old_file = content == old_content && mode_of(app) == 0711;
        bool new_file = content == new_content && mode_of(app) == new_mode;
        // Any other content or mode, such as a partly copied file, fails here.
        ASSERT_TRUE(old_file || new_file) << "size " << content.size() << ", mode " << std::oct << mode_of(app);
        if (!killed) {
            EXPECT_TRUE(new_file);
            break;
        }
        std::filesystem::remove_all(tmp);
        std::filesystem::create_directories(tmp);
    }
    // Ending at kill_at 6 means five killed runs, the fewest accepted.
    EXPECT_GT(kill_at, 5) << "too few observable steps to call this tested";
}

TEST(CrashSafety, PlainExecutableReplacement) {
    auto package = elf_bytes(3 << 20, 'n');
    // A plain executable keeps the old file's 0711, so the new file is expected at 0711 as well.
    expect_complete_file_after_every_kill(package, package, 0711);
}

TEST(CrashSafety, ArchiveReplacement) {
    auto content = elf_bytes(3 << 20, 'n');
    // Here the entry's own 0755 is expected, not the old file's 0711.
    expect_complete_file_after_every_kill(testing::build_tar_gz({{"Korvel.AppImage", content, 0755}}), content, 0755);
}

}  // namespace
}  // namespace korvel::install
