// The control file as zsyncmake writes it, read back block by block with our
// own checksums; the digests against the RFCs' test vectors; and control
// files that are refused before anything is built from them.
#include "support/process.h"
#include "support/release_series.h"
#include "support/scratch_dir.h"
#include "updater/control_file.h"
#include "updater/md4.h"
#include "updater/rolling_checksum.h"
#include "updater/sha1.h"

#include "updater/text_bytes.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

// Each byte becomes two lower-case digits, high nibble first: 0xa4 gives "a4".
template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& digest) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (auto b : digest) text += {digits[b >> 4], digits[b & 15]};
    return text;
}

// An empty expected digest means that RFC gives no vector for the input. The million-byte input
// spans many compression blocks.
TEST(Digests, MatchTheTestVectorsOfTheirRfcs) {
    const std::string million_a(1000000, 'a');
    const struct {
        std::string input;
        const char* md4;   // RFC 1320, A.5 (empty where it gives none)
        const char* sha1;  // RFC 3174 and FIPS 180 examples
    } cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "d9130a8164549fe818874806e1c7014b", ""},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536", ""},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {million_a, "", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        if (*c.md4) EXPECT_EQ(hex(md4_of(bytes_of(c.input))), c.md4);
        if (*c.sha1) EXPECT_EQ(hex(sha1_of(bytes_of(c.input))), c.sha1);
    }
}

// Each roll takes out the byte leaving the window and takes in the one entering it. Over 5000
// bytes with a 2048-byte window, that checks 2952 positions against a fresh computation.
TEST(RollingChecksum, RollingOnEqualsComputingAfresh) {
    const std::string bytes = testing::incompressible_bytes(5000, 7);
    const std::size_t window = 2048;
    RollingChecksum rolling(bytes_of(bytes).first(window));
    for (std::size_t at = 1; at + window <= bytes.size(); ++at) {
        rolling.roll(static_cast<std::uint8_t>(bytes[at - 1]), static_cast<std::uint8_t>(bytes[at + window - 1]));
        ASSERT_EQ(rolling.value(), RollingChecksum(bytes_of(bytes).subspan(at, window)).value()) << at;
    }
}

// 5 * 2048 + 777 = 11017 bytes give six blocks, the last holding 777 bytes.
TEST(ControlFile, ReadsWhatZsyncmakeWritesBlockByBlock) {
    testing::ScratchDir dir;
    // Several blocks, the last one short.
    const std::string package = testing::incompressible_bytes(5 * 2048 + 777, 3);
    const auto path = testing::write_control_file(dir.write("p.AppImage", package), "p.AppImage");
    const std::string text = testing::read_file(path);
    const auto control = parse_control_file(bytes_of(text));
    ASSERT_TRUE(control) << control.failure().text;

    EXPECT_EQ(control->length, package.size());
    EXPECT_EQ(control->block_size, 2048u);
    EXPECT_EQ(control->block_count(), 6u);
    EXPECT_EQ(control->sha1, sha1_of(bytes_of(package)));
    // The stored weak checksum is the rolling value masked to weak_bytes. The stored strong
    // checksum is compared as a prefix of the block's full MD4, over strong_of's length.
    const HashLengths& lengths = control->hash_lengths;
    for (std::size_t block = 0; block < control->block_count(); ++block) {
        SCOPED_TRACE(block);
        // The last block is checksummed padded with zeros.
        std::string bytes = package.substr(block * 2048, 2048);
        bytes.resize(2048, '\0');
        EXPECT_EQ(control->weak[block], RollingChecksum(bytes_of(bytes)).value() & weak_mask(lengths.weak_bytes));
        const Md4Digest strong = md4_of(bytes_of(bytes));
        EXPECT_TRUE(std::equal(control->strong_of(block).begin(), control->strong_of(block).end(), strong.begin()));
    }
}

TEST(ControlFile, RefusesWhatItCannotUse) {
    const std::string records(2 * 5, 'r');  // two blocks of Hash-Lengths 2,2,3
    const auto with = [&](const std::string& header, const std::string& body) { return header + "\n" + body; };
    // Length 3000 at block size 2048 gives two blocks. With 5 record bytes each, the good file
    // carries 10.
    const std::string good =
        "zsync: 0.6.2\nFilename: p\nBlocksize: 2048\nLength: 3000\nHash-Lengths: 2,2,3\nURL: p\n"
        "SHA-1: 0d5e4426cde969a433ca808e9cf3cdd225eb3e9c\n";
    ASSERT_TRUE(parse_control_file(bytes_of(with(good, records))));

    // Only the first occurrence is replaced.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each bad case changes one thing. Record sizes are adjusted where a header change alters
    // them: 128-byte blocks give 24 records of 5 bytes, and a 2-byte strong checksum gives 4-byte
    // records. 536870913 is one past the 536870912 used in the last case.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"no empty line after the header", good + records},
        {"not a control file", with("<html>\n", records)},
        {"one record too few", with(good, records.substr(5))},
        {"one byte too many", with(good, records + "x")},
        {"a Length of 0", with(replaced("Length: 3000", "Length: 0"), "")},
        {"a Length beyond a package", with(replaced("Length: 3000", "Length: 536870913"), records)},
        {"a Length that is no number", with(replaced("Length: 3000", "Length: 3e3"), records)},
        {"a Blocksize that is no power of two", with(replaced("Blocksize: 2048", "Blocksize: 2000"), records)},
        {"a Blocksize below 256", with(replaced("Blocksize: 2048", "Blocksize: 128"), std::string(24 * 5, 'r'))},
        {"a weak checksum of 5 bytes", with(replaced("2,2,3", "2,5,3"), records)},
        {"a strong checksum of 2 bytes", with(replaced("2,2,3", "2,2,2"), std::string(2 * 4, 'r'))},
        {"three matches in a row", with(replaced("2,2,3", "3,2,3"), records)},
        {"no SHA-1", with(replaced("SHA-1: 0d5e4426cde969a433ca808e9cf3cdd225eb3e9c\n", ""), records)},
        {"a SHA-1 that is not hex", with(replaced("SHA-1: 0d", "SHA-1: xx"), records)},
        {"Length twice", with(good + "Length: 3000\n", records)},
        {"a line without a value", with(good + "Nothing\n", records)},
        // A huge block count needs a file that holds the records: a short
        // one is refused before any record is made.
        {"a huge block count", with(replaced("Length: 3000", "Length: 536870912").replace(good.find("Blocksize: 2048"), 15, "Blocksize: 256"), records)},
    };
    // Every refusal is of class Other, and its message starts with the same prefix.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parse_control_file(bytes_of(c.text));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.failure().failure_class, FailureClass::Other);
        EXPECT_TRUE(result.failure().text.starts_with("the control file ")) << result.failure().text;
    }
    EXPECT_FALSE(parse_control_file(std::span<const std::uint8_t>()));
    // kMaxControlFileBytes extra bytes on a valid file push it past the size limit, which is
    // refused on its own.
    const std::string oversized = with(good, records) + std::string(kMaxControlFileBytes, 'x');
    EXPECT_NE(parse_control_file(bytes_of(oversized)).failure().text.find("larger than"), std::string::npos);
}

}  // namespace
}  // namespace korvel::updater
