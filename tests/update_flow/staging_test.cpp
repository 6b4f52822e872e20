/*
 * Tests the staging folder code: the meta record of version, notes and signature as written by
 * meta_text and read by parse_meta, stage_package writing the package and meta files into a
 * private folder under the configuration directory, its removal, and read_staged_folder reading
 * that folder back into one value. Each test uses its own ScratchDir, so every case starts from an
 * empty tree. Several cases plant links, files or another user's directory where the staging
 * folder or its files belong and check that nothing outside the folder is written or followed. One
 * test forks a child that blocks permission changes with a seccomp filter, so a file system
 * without Unix modes can be imitated without affecting the test process.
 */
#include "update_flow/staging.h"

#include "install/file_fixture.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::update_flow {
namespace {

using testing::read_file;

// stage_package takes the package as bytes, so the tests turn their text into a byte vector first.
std::vector<std::uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The written form uses two-space indentation, keeps the members in the order version, notes,
// signature and has no trailing newline; the second case shows quotes and a newline in the notes
// escaped as JSON escapes.
TEST(Meta, IsWrittenIndentedWithMembersInOrder) {
    EXPECT_EQ(meta_text({"0.3.0", "", "U0lH"}),
              "{\n  \"version\": \"0.3.0\",\n  \"notes\": \"\",\n  \"signature\": \"U0lH\"\n}");
    EXPECT_EQ(meta_text({"1.0.0", "Fixes \"quotes\"\nand lines", "x"}),
              "{\n  \"version\": \"1.0.0\",\n  \"notes\": \"Fixes \\\"quotes\\\"\\nand lines\",\n  \"signature\": \"x\"\n}");
}

// parse_meta accepts an object with extra keys in any order or an array of exactly three strings;
// a missing or null member, a repeated key, an array of two or four items, text after the value,
// empty input and a NUL followed by more text all give no meta.
TEST(Meta, ReadsObjectOrThreeStringArray) {
    const Meta expected{"0.3.0", "n", "s"};
    struct Case {
        std::string text;
        std::optional<Meta> meta;
    };
    // Each case is traced by its text, so a failing one shows which input gave the wrong result.
    for (const auto& c : std::vector<Case>{
             {R"({"version": "0.3.0", "notes": "n", "signature": "s"})", expected},
             {R"({"signature": "s", "extra": 1, "notes": "n", "version": "0.3.0"})", expected},
             {R"(["0.3.0", "n", "s"])", expected},
             {R"({"version": "0.3.0", "notes": "n"})", std::nullopt},
             {R"({"version": "0.3.0", "notes": null, "signature": "s"})", std::nullopt},
             {R"({"version": "0.3.0", "version": "0.3.0", "notes": "n", "signature": "s"})", std::nullopt},
             {R"(["0.3.0", "n"])", std::nullopt},
             {R"(["0.3.0", "n", "s", "t"])", std::nullopt},
             {R"({"version": "0.3.0", "notes": "n", "signature": "s"}})", std::nullopt},
             {"", std::nullopt},
             {R"({"version": "0.3.0", "notes": "n", "signature": "s"})" + std::string("\0{}", 3), std::nullopt},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_meta(c.text), c.meta);
    }
    // A written meta with empty notes reads back unchanged, so the two functions round-trip.
    EXPECT_EQ(parse_meta(meta_text({"0.3.0", "", "s"})), (Meta{"0.3.0", "", "s"}));
}

// After a successful stage the temporary partial file is gone, the folder is named pending-update
// with mode 0700, and a second stage into the same folder replaces both files.
TEST(Staging, WritesPackageAndMetaInAPrivateDirectory) {
    testing::ScratchDir root;
    auto directory = staging_directory(root / "config");
    ASSERT_TRUE(stage_package(directory, {"0.3.0", "", "U0lH"}, bytes("PACKAGE")).ok());

    EXPECT_EQ(read_file(directory / kPackageFileName), "PACKAGE");
    EXPECT_EQ(read_file(directory / kMetaFileName),
              "{\n  \"version\": \"0.3.0\",\n  \"notes\": \"\",\n  \"signature\": \"U0lH\"\n}");
    EXPECT_FALSE(std::filesystem::exists(directory / kPartialPackageFileName));
    EXPECT_EQ(testing::mode_of(directory), 0700);
    EXPECT_EQ(directory.filename(), "pending-update");

    ASSERT_TRUE(stage_package(directory, {"0.4.0", "new", "T1RIRVI="}, bytes("NEWER")).ok());
    EXPECT_EQ(read_file(directory / kPackageFileName), "NEWER");
    EXPECT_EQ(parse_meta(read_file(directory / kMetaFileName)), (Meta{"0.4.0", "new", "T1RIRVI="}));
}

// One byte over kMaxStagedPackageBytes fails with the given text before the folder is even
// created; after pop_back the package is exactly the limit and is staged in full.
TEST(Staging, SizeLimitIsExactly512MiB) {
    testing::ScratchDir root;
    std::vector<std::uint8_t> package(kMaxStagedPackageBytes + 1, 0x5a);

    auto too_large = root / "too-large";
    const auto staged = stage_package(too_large, {"0.3.0", "", "s"}, package);
    ASSERT_FALSE(staged.ok()) << "staged a package over the limit";
    EXPECT_EQ(staged.failure().text, "update package is too large");
    EXPECT_FALSE(std::filesystem::exists(too_large));

    package.pop_back();
    auto at_limit = root / "at-limit";
    ASSERT_TRUE(stage_package(at_limit, {"0.3.0", "", "s"}, package).ok());
    EXPECT_EQ(std::filesystem::file_size(at_limit / kPackageFileName), kMaxStagedPackageBytes);
}

// Another local user who can plant names in the configuration folder must not
// get the staging step to write anywhere else.
TEST(Staging, PlantedLinksAreNeverWrittenThrough) {
    // Each name is planted in turn as a link to the victim file, in a fresh root, and the stage
    // must still succeed by replacing the link with a regular file instead of writing into the
    // victim.
    for (const char* planted : {kPartialPackageFileName, kPackageFileName, kMetaFileName}) {
        SCOPED_TRACE(planted);
        testing::ScratchDir root;
        const auto victim = root.write("victim", "precious");
        auto directory = staging_directory(root / "config");
        std::filesystem::create_directories(directory);
        std::filesystem::create_symlink(victim, directory / planted);

        ASSERT_TRUE(stage_package(directory, {"0.3.0", "", "s"}, bytes("PACKAGE")).ok());
        EXPECT_EQ(read_file(victim), "precious");
        EXPECT_EQ(read_file(directory / kPackageFileName), "PACKAGE");
        EXPECT_EQ(parse_meta(read_file(directory / kMetaFileName)), (Meta{"0.3.0", "", "s"}));
        EXPECT_FALSE(std::filesystem::is_symlink(directory / kPackageFileName));
        EXPECT_FALSE(std::filesystem::is_symlink(directory / kMetaFileName));
    }
}

// Each case puts something other than this user's own directory at the staging path; staging must
// fail and write nothing through it.
TEST(Staging, RefusesADirectoryThatIsNotItsOwn) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& directory, const std::filesystem::path& other)> prepare;
    };
    std::vector<Case> cases{
        {"a link to another directory",
         [](const auto& directory, const auto& other) { std::filesystem::create_directory_symlink(other, directory); }},
        {"a dangling link",
         [](const auto& directory, const auto& other) { std::filesystem::create_directory_symlink(other / "none", directory); }},
        {"a file", [](const auto& directory, const auto&) { testing::write_file(directory, "not a directory"); }},
    };
    if (::geteuid() == 0) {  // only root can give a directory away
        cases.push_back({"another user's directory", [](const auto& directory, const auto&) {
                             std::filesystem::create_directory(directory);
                             // Hands the directory to another user and group id so the ownership
                             // check is exercised.
                             ASSERT_EQ(::chown(directory.c_str(), 65534, 65534), 0);
                         }});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir root;
        std::filesystem::create_directories(root / "config");
        std::filesystem::create_directories(root / "other");
        auto directory = staging_directory(root / "config");
        // The link cases point into root/other, so any write through them would show up there.
        c.prepare(directory, root / "other");

        EXPECT_FALSE(stage_package(directory, {"0.3.0", "", "s"}, bytes("PACKAGE")).ok());
        // Nothing was written through a link to an existing directory, and the dangling link's
        // target was not created.
        EXPECT_TRUE(std::filesystem::is_empty(root / "other"));
        EXPECT_FALSE(std::filesystem::exists(root / "other" / "none"));
        // symlink_status does not follow links, so only a real directory left at the path (the
        // chowned case) is checked for being empty.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(directory)))
            EXPECT_TRUE(std::filesystem::is_empty(directory));
    }
}

// A folder that already exists with wider permissions is narrowed to 0700 rather than refused.
TEST(Staging, ExistingDirectoryIsRestrictedToItsOwner) {
    testing::ScratchDir root;
    auto directory = staging_directory(root / "config");
    std::filesystem::create_directories(directory);
    ::chmod(directory.c_str(), 0777);
    ASSERT_TRUE(stage_package(directory, {"0.3.0", "", "s"}, bytes("PACKAGE")).ok());
    EXPECT_EQ(testing::mode_of(directory), 0700);
}

// Makes every change of permission bits in this process fail with EPERM, as
// on a file system without Unix modes.
bool refuse_permission_changes() {
    // The filter loads the system call number and compares it with fchmod, chmod, fchmodat and the
    // number held in kFchmodat2; each matching jump lands on the last statement, for example
    // fchmod at index 1 jumps 4 past index 2 to index 6, which returns EPERM, and any other call
    // reaches the allow statement.
    constexpr unsigned kFchmodat2 = 452;
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmod, 4, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_chmod, 3, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fchmodat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFchmodat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // The kernel accepts a filter from an unprivileged process only after no_new_privs is set, so
    // that call must come first; false means the filter could not be installed.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where the file system refuses to restrict the folder, staging goes on;
// folders that are links or another user's are still refused.
TEST(Staging, AFolderThatCannotBeRestrictedIsStillUsed) {
    testing::ScratchDir root;
    auto directory = staging_directory(root / "config");
    std::filesystem::create_directories(directory);
    ::chmod(directory.c_str(), 0755);
    // A seccomp filter cannot be removed once installed, so only the forked child runs under it
    // and the test process keeps normal permission changes.
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 2 marks a failed filter setup and 1 a failed stage, so the parent can tell the
        // two apart; _exit ends the child without running the test framework's teardown.
        if (!refuse_permission_changes()) ::_exit(2);
        if (!stage_package(directory, {"0.3.0", "", "s"}, bytes("PACKAGE")).ok()) ::_exit(1);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 2) << "the test could not refuse permission changes";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "staging failed";
    // The child wrote into the same directory, so the parent can read the staged package after the
    // child has exited.
    EXPECT_EQ(read_file(directory / kPackageFileName), "PACKAGE");
}

// Removal renames the directory away first, so a process ended while removing
// leaves the whole staging directory or none; what such an interrupted removal
// left is cleared next time.
TEST(Staging, RemovalLeavesNothingBehind) {
    testing::ScratchDir root;
    auto directory = staging_directory(root / "config");
    ASSERT_TRUE(stage_package(directory, {"0.3.0", "", "s"}, bytes("PACKAGE")).ok());
    // A leftover .removing directory with a nested folder stands in for an earlier interrupted
    // removal; remove_staging_directory must clear it as well as the staged folder.
    std::filesystem::create_directories(root / "config" / "pending-update.removing" / "deeper");
    remove_staging_directory(directory);
    EXPECT_TRUE(std::filesystem::is_empty(root / "config"));

    // remove_interrupted_removal on its own clears just the leftover name.
    std::filesystem::create_directories(root / "config" / "pending-update.removing");
    remove_interrupted_removal(directory);
    EXPECT_TRUE(std::filesystem::is_empty(root / "config"));
}

// The start-up installation reads the folder once: the replacement record
// comes with it whether or not the package is usable, so the leftovers of an
// interrupted replacement are cleared either way; a folder that is not this
// user's plain directory gives nothing.
TEST(Staging, TheFolderIsReadIntoOneValue) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& directory, const std::filesystem::path& elsewhere)> prepare;
        bool present;
        std::optional<std::string> replacing;
        bool usable;
    };
    // Stages version 0.3.0 with notes "n" and signature "s", the meta every usable case expects.
    const auto stage = [](const std::filesystem::path& directory) {
        ASSERT_TRUE(stage_package(directory, {"0.3.0", "n", "s"}, bytes("PACKAGE")).ok());
    };
    for (const auto& c : std::vector<Case>{
             {"no folder", [](auto&, auto&) {}, false, std::nullopt, false},
             {"a staged package", [&](auto& directory, auto&) { stage(directory); }, true, std::nullopt, true},
             {"a package and a record",
              [&](auto& directory, auto&) {
                  stage(directory);
                  testing::write_file(directory / kReplacementRecordName, "/apps/Korvel.AppImage");
              },
              true, "/apps/Korvel.AppImage", true},
             {"a record, no meta.json",
              [&](auto& directory, auto&) {
                  stage(directory);
                  std::filesystem::remove(directory / kMetaFileName);
                  testing::write_file(directory / kReplacementRecordName, "/apps/Korvel.AppImage");
              },
              true, "/apps/Korvel.AppImage", false},
             {"a link to a staged folder with a record",
              [&](auto& directory, auto& elsewhere) {
                  stage(elsewhere);
                  testing::write_file(elsewhere / kReplacementRecordName, "/apps/Korvel.AppImage");
                  std::filesystem::create_directory_symlink(elsewhere, directory);
              },
              true, std::nullopt, false},
         }) {
        SCOPED_TRACE(c.name);
        testing::ScratchDir root;
        std::filesystem::create_directories(root / "config");
        const auto directory = staging_directory(root / "config");
        c.prepare(directory, root / "elsewhere");
        const StagedFolder folder = read_staged_folder(directory);
        EXPECT_EQ(folder.present, c.present);
        EXPECT_EQ(folder.replacing, c.replacing);
        EXPECT_EQ(folder.meta.has_value(), c.usable);
        // An unusable folder yields an empty package, so callers never get bytes without a meta.
        EXPECT_EQ(folder.package, c.usable ? bytes("PACKAGE") : std::vector<std::uint8_t>{});
        if (c.usable) EXPECT_EQ(folder.meta, (Meta{"0.3.0", "n", "s"}));
    }
}

// config is a regular file here, so no staging folder can be created below it, and the file must
// be left as it was.
TEST(Staging, DirectoryThatCannotBeCreatedFails) {
    testing::ScratchDir root;
    auto file = root.write("config", "a file, not a directory");
    EXPECT_FALSE(stage_package(staging_directory(file), {"0.3.0", "", "s"}, bytes("P")).ok());
    EXPECT_EQ(read_file(file), "a file, not a directory");
}

}  // namespace
}  // namespace korvel::update_flow
