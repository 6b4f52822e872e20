#include "install/replace_with_backup.h"

#include "install/executable_install.h"
#include "install/file_fixture.h"
#include "install/package_builder.h"
#include "install/tmpfs_mount.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace korvel::install {
namespace {

using testing::elf_bytes;
using testing::mode_of;
using testing::read_file;
using testing::to_bytes;
using testing::write_file;

std::size_t entries_in(const std::filesystem::path& directory) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory), {}));
}

// The old bits, except that the new file is never writable by group or
// others and always readable and runnable by its owner.
TEST(ReplaceWithBackup, NewContentWithTheOldPermissionBitsAndNoBackupLeft) {
    for (auto [mode, installed] : std::vector<std::pair<mode_t, mode_t>>{
             {0755, 0755}, {0500, 0500}, {0444, 0544}, {0777, 0755}, {04755, 0755}, {0000, 0500}}) {
        SCOPED_TRACE(mode);
        testing::ScratchDir dir;
        auto target = dir / "Korvel.AppImage";
        write_file(target, "old", mode);
        ASSERT_TRUE(replace_with_backup(target, to_bytes("new content")).ok());
        EXPECT_EQ(read_file(target), "new content");
        EXPECT_EQ(mode_of(target), installed);
        EXPECT_EQ(entries_in(dir.path()), 1u);
    }
}

// Files under the backup's or the new file's name were not made by this
// replacement (its own leftovers are cleared by whoever recorded them): they
// are kept, and the replacement does not happen.
TEST(ReplaceWithBackup, FilesUnderItsNamesAreKept) {
    for (const char* name : {"Korvel.AppImage.previous", ".Korvel.AppImage.incoming"}) {
        SCOPED_TRACE(name);
        testing::ScratchDir dir;
        auto target = dir / "Korvel.AppImage";
        write_file(target, "old", 0755);
        write_file(dir / name, "the user's file");
        EXPECT_FALSE(replace_with_backup(target, to_bytes("new")).ok());
        EXPECT_EQ(read_file(target), "old");
        EXPECT_EQ(read_file(dir / name), "the user's file");
        EXPECT_EQ(entries_in(dir.path()), 2u);
    }
}

// A replacement that fails for want of space leaves nothing beside the
// target, so the next one, with room, goes through; a backup that only is a
// second name of the target (what such a failure used to leave) is cleared.
TEST(ReplaceWithBackup, AFailedReplacementDoesNotBlockTheNextOne) {
    testing::ScratchDir dir;
    auto mount = testing::TmpfsMount::create(dir / "small");
    if (!mount) GTEST_SKIP() << testing::kNoMountReason;
    auto target = mount->path() / "Korvel.AppImage";
    write_file(target, "old", 0755);

    EXPECT_FALSE(replace_with_backup(target, std::vector<std::uint8_t>(20u << 20, 'x')).ok());
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries_in(mount->path()), 1u) << "the failed attempt left a file beside the target";

    ASSERT_TRUE(replace_with_backup(target, to_bytes("new")).ok());
    EXPECT_EQ(read_file(target), "new");

    ASSERT_EQ(::link(target.c_str(), backup_path_of(target).c_str()), 0);
    ASSERT_TRUE(replace_with_backup(target, to_bytes("newer")).ok());
    EXPECT_EQ(read_file(target), "newer");
    EXPECT_EQ(entries_in(mount->path()), 1u);
}

TEST(ReplaceWithBackup, BackupNameForANameThatIsNotUtf8) {
    EXPECT_EQ(backup_path_of("/opt/apps/Korvel.AppImage"), "/opt/apps/Korvel.AppImage.previous");
    EXPECT_EQ(backup_path_of("/opt/apps/Korvel\xff"), "/opt/apps/app.previous");
}

TEST(ReplaceWithBackup, FailuresLeaveTheTargetUnchanged) {
    testing::ScratchDir dir;
    EXPECT_FALSE(replace_with_backup(dir / "missing", to_bytes("new")).ok());
    EXPECT_EQ(entries_in(dir.path()), 0u);

    auto mount = testing::TmpfsMount::create(dir / "read-only");
    if (!mount) GTEST_SKIP() << testing::kNoMountReason;
    auto target = mount->path() / "Korvel.AppImage";
    write_file(target, "old", 0755);
    ASSERT_TRUE(mount->make_read_only());
    EXPECT_FALSE(replace_with_backup(target, to_bytes("new")).ok());
    EXPECT_EQ(read_file(target), "old");
}

// Killed after every observable step, the target still holds one complete
// file, old or new, with that file's permission bits.
TEST(ReplaceWithBackup, KilledAtAnyStepLeavesACompleteFile) {
    testing::ScratchDir dir;
    auto target = dir / "Korvel.AppImage";
    const std::string old_content = elf_bytes(1 << 20, 'o');
    const std::string new_content = elf_bytes(3 << 20, 'n');
    int kill_at = 1;
    for (; kill_at < 100; ++kill_at) {
        write_file(target, old_content, 0750);
        remove_replacement_leftovers(target);  // as the next start does for a recorded replacement
        pid_t child = ::fork();
        if (child == 0) {
            int seen = 0;
            const auto replaced = replace_with_backup(target, to_bytes(new_content), [&](SwapStep) {
                if (++seen == kill_at) ::raise(SIGKILL);
            });
            if (!replaced) std::abort();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        SCOPED_TRACE("killed at step " + std::to_string(kill_at));
        ASSERT_TRUE(std::filesystem::exists(target));
        std::string content = read_file(target);
        ASSERT_TRUE(content == old_content || content == new_content) << "size " << content.size();
        EXPECT_EQ(mode_of(target), 0750);
        if (WIFEXITED(status)) {
            EXPECT_EQ(content, new_content);
            break;
        }
    }
    EXPECT_GT(kill_at, 4);
}

}  // namespace
}  // namespace korvel::install
