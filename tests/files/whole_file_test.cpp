/*
 * Tests the bounded whole-file readers from one table. Each must accept a regular file of up to
 * the bound, here 1024 bytes, and refuse larger files, FIFOs, directories, links to FIFOs and
 * missing paths. The text readers differ only on links: read_whole_file follows them and
 * read_own_file refuses them. The byte variants split the same way. Reads that could block on a
 * FIFO run on another thread, so a reader that waits fails the test instead of hanging it.
 */
#include "files/whole_file.h"

#include "support/fifo.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::files {
namespace {

using Reader = std::function<Result<std::string>(const std::filesystem::path&, std::uint64_t)>;

// Runs `read` on `path`; a read that waits on a FIFO is released by opening
// its other end, and counts as a failure of the test.
Result<std::string> read_without_hanging(const Reader& read, const std::filesystem::path& path) {
    auto pending = std::async(std::launch::async, [&] { return read(path, 1024); });
    // Opening a FIFO for reading blocks until a writer appears. After 10 seconds the other end is
    // opened so the thread can return and get can collect its result.
    if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
        testing::release_fifo_reader(path);
        pending.wait();
        ADD_FAILURE() << "the read waited for a writer of " << path;
    }
    return pending.get();
}

struct Reading {
    const char* name;
    Reader read;
    bool follows_links;
};

const Reading kReadings[] = {
    {"read_whole_file", read_whole_file, true},
    {"read_own_file", read_own_file, false},
};

TEST(WholeFile, TakesOnlyRegularFilesWithinTheBound) {
    testing::ScratchDir dir;
    const auto regular = dir.write("regular", "content");
    const auto large = dir.write("large", std::string(1025, 'x'));
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(regular, dir / "link");
    std::filesystem::create_symlink(dir / "fifo", dir / "link-to-fifo");

    for (const auto& reading : kReadings) {
        SCOPED_TRACE(reading.name);
        auto content = reading.read(regular, 1024);
        ASSERT_TRUE(content);
        EXPECT_EQ(*content, "content");

        // A file of exactly 1024 bytes is accepted, so the bound is inclusive; the 1025-byte file
        // is refused below.
        auto exact = reading.read(dir.write("exact", std::string(1024, 'y')), 1024);
        EXPECT_TRUE(exact);

        for (const char* refused : {"large", "fifo", "folder", "link-to-fifo", "missing"}) {
            SCOPED_TRACE(refused);
            EXPECT_FALSE(read_without_hanging(reading.read, dir / refused));
        }
        // The FIFO must be refused for its file type, not for a later size or open error.
        EXPECT_EQ(read_without_hanging(reading.read, dir / "fifo").failure().text, "not a regular file");

        auto through_link = reading.read(dir / "link", 1024);
        EXPECT_EQ(through_link.ok(), reading.follows_links);
        if (!reading.follows_links) EXPECT_EQ(through_link.failure().text, "the file is a symbolic link");
    }
}

TEST(WholeFile, ReadsBytesTheSameWay) {
    testing::ScratchDir dir;
    const auto regular = dir.write("regular", std::string("\0\x01\xff", 3));
    std::filesystem::create_symlink(regular, dir / "link");

    auto bytes = read_own_file_bytes(regular, 3);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0, 1, 0xff}));
    EXPECT_FALSE(read_own_file_bytes(regular, 2));
    EXPECT_FALSE(read_own_file_bytes(dir / "link", 3));
    EXPECT_TRUE(read_whole_file_bytes(dir / "link", 3));
}

}  // namespace
}  // namespace korvel::files
