/*
 * Checks that both write helpers replace whatever sits at the target path instead of writing
 * through it. A symbolic link at the destination, or at the partial path, leaves the file it names
 * untouched. A stale world-writable file is replaced by one holding only the new bytes, with mode
 * 0600.
 */
#include "files/durable_file.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace korvel::files {
namespace {

using testing::read_file;

// A link planted where a file is about to be written must not carry the write
// to the file it names.
TEST(DurableFile, PlantedLinksAreReplacedNotFollowed) {
    testing::ScratchDir dir;
    const auto victim = dir.write("victim", "precious");

    std::filesystem::create_symlink(victim, dir / "synced");
    ASSERT_TRUE(write_file_synced(dir / "synced", bytes_of("new")));
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "synced"));
    EXPECT_EQ(read_file(dir / "synced"), "new");

    std::filesystem::create_symlink(victim, dir / "target.partial");
    // The third argument is the partial path; after success it no longer exists and the target
    // holds the bytes.
    ASSERT_TRUE(write_file_durably(dir / "target", bytes_of("durable"), dir / "target.partial"));
    EXPECT_EQ(read_file(dir / "target"), "durable");
    EXPECT_FALSE(std::filesystem::exists(dir / "target.partial"));

    EXPECT_EQ(read_file(victim), "precious");
}

TEST(DurableFile, NewFilesArePrivateAndReplaceStaleOnes) {
    testing::ScratchDir dir;
    const auto stale = dir.write("file", "a much longer stale content");
    ::chmod(stale.c_str(), 0666);
    // The stale file is longer and mode 0666, so the short content and 0600 show that neither its
    // tail nor its bits survived.
    ASSERT_TRUE(write_file_synced(stale, bytes_of("short")));
    EXPECT_EQ(read_file(stale), "short");
    struct stat status{};
    ASSERT_EQ(::stat(stale.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace korvel::files
