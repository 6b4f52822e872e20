#include "updater/version_rule.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

TEST(VersionRule, OffersByReleaseOrderOrAnyOtherVersionWithDowngrades) {
    struct Case {
        const char* release;
        const char* running;
        bool newer;       // offered by the plain rule
        bool different;   // offered with downgrades allowed
    };
    for (const auto& c : std::vector<Case>{
             {"0.3.0", "0.2.9", true, true},
             {"0.10.0", "0.9.9", true, true},
             {"0.2.0", "0.2.0", false, false},
             {" v0.2.0\n", "0.2.0", false, false},
             {"0.1.9", "0.2.0", false, true},
             // A pre-release comes before its final version, which is newer.
             {"0.3.0", "0.3.0-beta", true, true},
             {"0.3.0-beta", "0.3.0", false, true},
             {"1.0.0-rc.2", "1.0.0-rc.1", true, true},
             {"1.0.0-rc.10", "1.0.0-rc.9", true, true},
             {"1.0.0-alpha", "1.0.0-1", true, true},
             // Build metadata decides last, none first.
             {"1.0.0+build.2", "1.0.0", true, true},
             // Not semantic versions: never offered.
             {"0.3", "0.2.0", false, false},
             {"0.3.0", "garbage", false, false},
         }) {
        SCOPED_TRACE(std::string(c.release) + " over " + c.running);
        EXPECT_EQ(VersionRule{false}.offers(c.release, c.running), c.newer);
        EXPECT_EQ(VersionRule{true}.offers(c.release, c.running), c.different);
    }
}

TEST(VersionRule, SameVersionNamesExactlyOneVersion) {
    EXPECT_TRUE(same_version("0.3.0", "v0.3.0"));
    EXPECT_TRUE(same_version(" 0.3.0 ", "0.3.0"));
    EXPECT_TRUE(same_version("0.3.0-beta", "0.3.0-beta"));
    // A failed pre-release does not block its final release, nor the reverse.
    EXPECT_FALSE(same_version("0.3.0-beta", "0.3.0"));
    EXPECT_FALSE(same_version("0.3.0", "0.3.0+build.1"));
    EXPECT_FALSE(same_version("0.3", "0.3.0"));
    // Texts that are no versions are the same only as text.
    EXPECT_TRUE(same_version("nightly", " nightly"));
    EXPECT_FALSE(same_version("nightly", "nightly-2"));
}

}  // namespace
}  // namespace korvel::updater
