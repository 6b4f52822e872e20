/*
 * Checks how version_key turns a version string into a list of numbers and how version_newer
 * compares two such lists.
 */
#include "update_flow/version_key.h"

#include <gtest/gtest.h>

namespace korvel::update_flow {
namespace {

// Pieces split at '.', '-' and '+' each give one number: the digits they start with, or 0 when
// they start with none or overflow 64 bits. So "beta" and an empty piece between two dots count as
// 0, "3rc" counts as 3, while the 64-bit maximum itself survives. Leading whitespace and 'v'
// characters and trailing whitespace are dropped, and an empty string yields {0}.
TEST(VersionKey, NumbersFromEveryPiece) {
    using Key = std::vector<std::uint64_t>;
    EXPECT_EQ(version_key("1.2.3-beta.1"), (Key{1, 2, 3, 0, 1}));
    EXPECT_EQ(version_key("2.0.0+build.7"), (Key{2, 0, 0, 0, 7}));
    EXPECT_EQ(version_key("  vv0.3.0 \n"), (Key{0, 3, 0}));
    EXPECT_EQ(version_key("1..2"), (Key{1, 0, 2}));
    EXPECT_EQ(version_key("3rc.4"), (Key{3, 4}));
    EXPECT_EQ(version_key("99999999999999999999.1"), (Key{0, 1}));
    EXPECT_EQ(version_key("18446744073709551615"), (Key{18446744073709551615ull}));
    EXPECT_EQ(version_key(""), (Key{0}));
}

TEST(VersionKey, NewerComparesNumbersWithZeroPadding) {
    struct Case {
        const char* candidate;
        const char* running;
        bool newer;
    };
    for (const auto& c : std::vector<Case>{{"0.3.0", "0.2.9", true},
                                            {"0.10.0", "0.9.9", true},
                                            {"0.2.0", "0.2.0", false},
                                            {"v0.2.0", "0.2.0", false},
                                            {"1.0", "1.0.0", false},
                                            {"1.0.0.1", "1.0", true},
                                            {"1.2.3-beta.1", "1.2.3", true},
                                            {"0.1.9", "0.2.0", false}}) {
        SCOPED_TRACE(std::string(c.candidate) + " vs " + c.running);
        EXPECT_EQ(version_newer(c.candidate, c.running), c.newer);
    }
}

}  // namespace
}  // namespace korvel::update_flow
