/*
 * Checks SemVer parsing, printing, ordering and equality. parse gives a result carrying a value or
 * a failure, and try_parse gives an optional; the refusal test expects both to refuse the same
 * texts.
 */
#include "updater/error.h"
#include "updater/semver.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

TEST(SemVer, ReadsStrictVersionsAfterLeadingVs) {
    // Any number of leading lowercase v are stripped. A component may reach 18446744073709551615,
    // the largest 64-bit unsigned value.
    const struct {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"1.2.3", "1.2.3"},
        {"vv2.0.0", "2.0.0"},
        {"v1.4.0", "1.4.0"},
        {"1.0.0-rc.1", "1.0.0-rc.1"},
        {"1.0.0+build.7", "1.0.0+build.7"},
        {"1.0.0-alpha-1.0+001", "1.0.0-alpha-1.0+001"},
        {"0.0.0", "0.0.0"},
        {"18446744073709551615.0.0", "18446744073709551615.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SemVer::parse(c.text).value().to_string(), c.canonical);
    }
}

TEST(SemVer, RefusesAnythingBeyondStrictSyntax) {
    // Refused texts include spacing, leading zeros, empty identifiers, bad characters, uppercase V
    // and one past the 64-bit limit. Each refusal has class Other and quotes the input in
    // backticks.
    for (const char* text : {"1.2", "1.02.0", " 1.2.0", "1.2.0 ", "", "v", "V1.2.3", "01.2.3", "1.2.3.4", "1.2.3-",
                             "1.2.3-01", "1.2.3-a..b", "1.2.3-a_b", "1.2.3+", "1.2.3+a..b", "1.2.-3",
                             "18446744073709551616.0.0", "1.2.3-rc.1 "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(SemVer::try_parse(text).has_value());
        const auto parsed = SemVer::parse(text);
        ASSERT_FALSE(parsed.ok()) << "accepted";
        EXPECT_EQ(parsed.failure().failure_class, FailureClass::Other);
        EXPECT_NE(parsed.failure().text.find(std::string("`") + text + "`"), std::string::npos) << parsed.failure().text;
    }
}

TEST(SemVer, OrdersReleasesIncludingPreReleaseAndBuild) {
    // Ascending; every earlier entry sorts before every later one.
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.0.0+build.2", "1.0.0+build.10", "1.0.0+build.x",  "1.0.1",
                               "1.1.0",        "2.0.0",         "10.0.0"};
    const std::size_t n = std::size(ascending);
    // Every ordered pair is compared, so the list fixes these rules: build metadata sorts after
    // the plain release, numeric identifiers compare by value (2 before 11), and alphanumeric
    // identifiers sort after numeric ones.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const SemVer a = SemVer::parse(ascending[i]).value(), b = SemVer::parse(ascending[j]).value();
            SCOPED_TRACE(std::string(ascending[i]) + " vs " + ascending[j]);
            EXPECT_EQ(a < b, i < j);
            EXPECT_EQ(a == b, i == j);
        }
    }
}

TEST(SemVer, EqualityCoversBuildMetadata) {
    // A leading v does not affect equality, but build metadata does.
    EXPECT_EQ(SemVer::parse("v1.4.0").value(), SemVer::parse("1.4.0").value());
    EXPECT_NE(SemVer::parse("1.4.0+build.2").value(), SemVer::parse("1.4.0").value());
    EXPECT_NE(SemVer::parse("1.4.0+a").value(), SemVer::parse("1.4.0+b").value());
}

}  // namespace
}  // namespace korvel::updater
