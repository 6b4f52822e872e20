// What is missing of a package, how it is asked for, and how an answer of
// several ranges is read however its bytes are cut into pieces.
#include "updater/byte_ranges.h"
#include "updater/multipart_ranges.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

TEST(ByteRanges, MissingBlocksMergeAndTheRestIsSubtracted) {
    ControlFile control;
    control.length = 5 * 1024 + 10;
    control.block_size = 1024;
    control.weak.resize(6);
    BlockMap map;
    // Any entry other than kAbsent counts as found, whatever offset it holds, so 0 and 7 only mark
    // blocks 2 and 4 as present.
    map.source = {BlockMap::kAbsent, BlockMap::kAbsent, 0, BlockMap::kAbsent, 7, BlockMap::kAbsent};
    // Ends are inclusive. Blocks 0 and 1 merge into 0-2047. Block 3 gives 3072-4095. Block 5 would
    // end at 6143, but it is clipped to length - 1 = 5129, so the short last block asks for only
    // 10 bytes.
    const auto missing = missing_ranges(control, map);
    EXPECT_EQ(missing, (std::vector<ByteRange>{{0, 2047}, {3072, 4095}, {5120, 5129}}));
    EXPECT_EQ(range_header(missing), "bytes=0-2047,3072-4095,5120-5129");

    // subtract removes each taken range from the missing ones. Taken ranges may come unsorted,
    // overlap the gap between two missing ranges, or repeat. Each expected result is sorted and
    // keeps only bytes that nothing took.
    const struct {
        std::vector<ByteRange> taken;
        std::vector<ByteRange> left;
    } cases[] = {
        {{}, missing},
        {{{0, 2047}, {3072, 4095}, {5120, 5129}}, {}},
        {{{3072, 4095}, {0, 99}}, {{100, 2047}, {5120, 5129}}},  // any order
        {{{10, 19}, {30, 39}}, {{0, 9}, {20, 29}, {40, 2047}, {3072, 4095}, {5120, 5129}}},
        {{{2000, 3500}}, {{0, 1999}, {3501, 4095}, {5120, 5129}}},  // across a gap
        {{{0, 2047}, {0, 2047}}, {{3072, 4095}, {5120, 5129}}},     // twice
    };
    for (const auto& c : cases) EXPECT_EQ(subtract(missing, c.taken), c.left);
}

TEST(MultipartRanges, ReadsThePartsHoweverTheBodyIsCut) {
    EXPECT_EQ(multipart_boundary("multipart/byteranges; boundary=THIS_STRING"), "THIS_STRING");
    EXPECT_EQ(multipart_boundary("Multipart/Byteranges;boundary=\"quoted\""), "quoted");
    EXPECT_EQ(multipart_boundary("application/octet-stream"), std::nullopt);
    EXPECT_EQ(multipart_boundary("multipart/byteranges"), std::nullopt);

    // The first part carries an extra header. The second part's header name is lower case, and its
    // six bytes 50-55 begin with the delimiter text. The expected output shows that a part's
    // length comes from its Content-Range, not from the first delimiter-like bytes.
    const std::string body =
        "\r\n--B\r\nContent-Type: application/octet-stream\r\nContent-Range: bytes 0-3/100\r\n\r\nabcd"
        "\r\n--B\r\ncontent-range: bytes 50-55/100\r\n\r\n\r\n--B\r\n"  // bytes that look like a boundary
        "\r\n--B--\r\n";
    // Whole, 7-byte and 1-byte pieces split delimiters, header lines and part data across feed
    // calls, so the reader must carry its state between calls.
    for (std::size_t piece : {body.size(), std::size_t{7}, std::size_t{1}}) {
        SCOPED_TRACE(piece);
        std::vector<ContentRange> parts;
        std::string got(100, '.');
        // The first callback sees each part's Content-Range and accepts it by returning true. The
        // second gets data with its absolute offset in the 100-byte resource, which is why got is
        // 100 bytes long.
        MultipartRanges reader(
            "B", [&](const ContentRange& r) { return parts.push_back(r), true; },
            [&](std::uint64_t at, std::span<const std::uint8_t> b) { std::copy(b.begin(), b.end(), got.begin() + at); });
        for (std::size_t at = 0; at < body.size(); at += piece) {
            const std::string_view cut = std::string_view(body).substr(at, piece);
            ASSERT_TRUE(reader.feed({reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()}));
        }
        EXPECT_TRUE(reader.complete());
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[1].first, 50u);
        EXPECT_EQ(got.substr(0, 4), "abcd");
        EXPECT_EQ(got.substr(50, 6), "\r\n--B\r");
    }
}

// Every case must make feed return false and leave complete false. Bytes 5-1 end before they
// start. The last two cases probe the limits on a head line's length and on the count of head
// lines. A callback returning false refuses the part.
TEST(MultipartRanges, RefusesBodiesThatAreNotRangesOrRangesRefused) {
    const struct {
        const char* name;
        std::string body;
        bool accept_parts = true;
    } cases[] = {
        {"no boundary", "just bytes\r\n"},
        {"another boundary", "--C\r\nContent-Range: bytes 0-1/9\r\n\r\nab"},
        {"a part without Content-Range", "--B\r\nContent-Type: x\r\n\r\nab"},
        {"a part with a broken Content-Range", "--B\r\nContent-Range: bytes 5-1/9\r\n\r\nab"},
        {"a head line over 1 KiB", "--B\r\nX: " + std::string(2000, 'x') + "\r\n"},
        {"endless head lines", "--B\r\n" + std::string(100, '\n')},
        {"a part refused", "--B\r\nContent-Range: bytes 0-1/9\r\n\r\nab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MultipartRanges reader(
            "B", [&](const ContentRange&) { return c.accept_parts; }, [](std::uint64_t, std::span<const std::uint8_t>) {});
        EXPECT_FALSE(reader.feed({reinterpret_cast<const std::uint8_t*>(c.body.data()), c.body.size()}));
        EXPECT_FALSE(reader.complete());
    }
}

}  // namespace
}  // namespace korvel::updater
