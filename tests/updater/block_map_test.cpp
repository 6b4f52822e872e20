// Finding the blocks of a new package in the installed file: at any offset,
// confirmed by the strong checksum, in bounded time whatever the control file
// claims; and copying them into the package being assembled.
#include "support/process.h"
#include "support/release_series.h"
#include "support/scratch_dir.h"
#include "updater/block_map.h"
#include "updater/byte_ranges.h"
#include "updater/md4.h"

#include "updater/text_bytes.h"

#include <gtest/gtest.h>

#include <chrono>

namespace korvel::updater {
namespace {

class BlockMapTest : public ::testing::Test {
protected:
    ControlFile control_of(const std::string& package) {
        const auto path = testing::write_control_file(dir.write("package", package), "package");
        auto control = parse_control_file(bytes_of(testing::read_file(path)));
        EXPECT_TRUE(control) << control.failure().text;
        return std::move(*control);
    }
    std::filesystem::path installed(const std::string& content) { return dir.write("installed", content); }

    // The package assembled from the installed file, with the missing ranges
    // taken from the package itself.
    std::string assemble(const ControlFile& control, const BlockMap& map, const std::filesystem::path& from,
                         const std::string& package) {
        std::vector<std::uint8_t> bytes(control.length, 0);
        EXPECT_TRUE(copy_found_blocks(control, map, from, bytes));
        for (const auto& range : missing_ranges(control, map))
            std::copy_n(package.begin() + range.first, range.size(), bytes.begin() + range.first);
        return {bytes.begin(), bytes.end()};
    }

    testing::ScratchDir dir;
};

TEST_F(BlockMapTest, FindsBlocksThatMovedAndAssemblesThePackage) {
    const std::string old_release = testing::first_release(1 << 20, 5);
    const std::string new_release = testing::next_release(old_release, 2);
    const ControlFile control = control_of(new_release);
    const auto from = installed(old_release);
    const auto map = map_blocks(control, from);
    ASSERT_TRUE(map) << map.failure().text;

    // All but the changed pieces (about 110 KiB of 1 MiB, and the blocks they
    // straddle) are found, including the blocks after the piece that grew,
    // which now lie 300 bytes further on.
    const std::size_t missing = control.block_count() - map->found();
    EXPECT_LE(missing * control.block_size, 130u * 1024);
    EXPECT_GE(missing * control.block_size, 110u * 1024);
    const std::size_t late = control.block_count() - 20;
    ASSERT_NE(map->source[late], BlockMap::kAbsent);
    EXPECT_EQ(control.block_begin(late) - map->source[late], 300u);

    EXPECT_EQ(assemble(control, *map, from, new_release), new_release);
}

TEST_F(BlockMapTest, FilesTooShortOrMissingFindNothingOrFail) {
    const std::string package = testing::incompressible_bytes(8 * 2048, 6);
    const ControlFile control = control_of(package);
    for (const std::string& content : {std::string(), package.substr(0, 3000)}) {
        const auto map = map_blocks(control, installed(content));
        ASSERT_TRUE(map);
        EXPECT_EQ(map->found(), 0u);
        EXPECT_EQ(missing_ranges(control, *map), (std::vector<ByteRange>{{0, package.size() - 1}}));
    }
    const auto gone = map_blocks(control, dir / "nowhere");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.failure().failure_class, FailureClass::Reachability);
}

TEST_F(BlockMapTest, WeakChecksumsThatMatchEverywhereDoNotMakeTheScanSlow) {
    // A control file whose blocks all have the weak checksum of zeros but
    // strong checksums of nothing, against an installed file of zeros: every
    // offset is a weak match that the strong checksum refutes.
    ControlFile control = control_of(std::string(64 * 2048, '\0'));
    control.hash_lengths.seq_matches = 1;
    for (std::size_t block = 0; block < control.block_count(); ++block) control.strong[block * control.hash_lengths.strong_bytes] ^= 1;
    const auto from = installed(std::string(16 << 20, '\0'));

    const auto started = std::clock();
    const auto map = map_blocks(control, from);
    const double cpu_seconds = double(std::clock() - started) / CLOCKS_PER_SEC;
    ASSERT_TRUE(map);
    EXPECT_EQ(map->found(), 0u);
    // Reference: one MD4 pass over the file (what the budget allows is four).
    const auto reference_started = std::clock();
    const std::string file = testing::read_file(from);
    volatile auto sink = md4_of(bytes_of(file))[0];
    (void)sink;
    const double reference = double(std::clock() - reference_started) / CLOCKS_PER_SEC;
    EXPECT_LT(cpu_seconds, 10 * reference + 0.05) << cpu_seconds << " s against " << reference << " s";
}

}  // namespace
}  // namespace korvel::updater
