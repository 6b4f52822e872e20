/*
 * Checks package_accepted, which takes package bytes, a base64 signature, a base64 public key and
 * the expected version, and answers yes or no. Two key pairs live for the whole suite so that
 * signatures by the wrong key can be made. The tests cover how a version in the signed comment is
 * matched and which signatures are refused.
 */
#include "updater/acceptance.h"

#include "support/minisign_fixture.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

using testing::MinisignKeyPair;

class PackageAcceptance : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        key_ = new MinisignKeyPair();
        other_key_ = new MinisignKeyPair();
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_key_;
    }

    // Views the string's bytes as unsigned bytes and verifies against key_ unless another public
    // key is given.
    static bool accepted(const std::string& package, const std::string& signature, const std::string& expected,
                         const std::string& pubkey = key_->pubkey_base64()) {
        return package_accepted({reinterpret_cast<const std::uint8_t*>(package.data()), package.size()}, signature,
                                pubkey, expected);
    }

    static inline MinisignKeyPair* key_ = nullptr;
    static inline MinisignKeyPair* other_key_ = nullptr;
};

TEST_F(PackageAcceptance, SignedVersionMustMatchTheExpectedOne) {
    const std::string package = "package bytes";
    struct Case {
        const char* comment;
        const char* expected;
        bool accepted;
    };
    // A comment with no version entry, or whose key is not exactly lowercase version, is accepted
    // for any expected version. A version entry must equal the expected one after spaces and a
    // leading v are dropped, so version:1.4 does not match 1.4.0, and a later version:9.9.9 does
    // not cause a refusal.
    for (const auto& c : std::vector<Case>{
             {"timestamp:1700000000\tfile:Korvel.AppImage\tversion:v0.3.0", "0.3.0", true},
             {"timestamp:1700000000\tfile:Korvel.AppImage\tversion:v0.3.0", "  v0.3.0 ", true},
             {"timestamp:1700000000\tfile:Korvel.AppImage\tversion:v0.3.0", "0.3.1", false},
             {"version: 0.3.0 \tversion:9.9.9", "0.3.0", true},
             {"file:Korvel.AppImage", "anything", true},
             {"myversion:2.0.0", "0.3.0", true},
             {"Version:2.0.0", "0.3.0", true},
             {"version:1.4", "1.4.0", false},
         }) {
        SCOPED_TRACE(c.comment);
        EXPECT_EQ(accepted(package, key_->sign(package, c.comment), c.expected), c.accepted);
    }
    EXPECT_TRUE(accepted(package, key_->sign(package, "version:0.3.0", true), "0.3.0")) << "legacy signature";
}

TEST_F(PackageAcceptance, RefusesWhatIsNotSignedByTheKey) {
    const std::string package = "package bytes";
    const std::string signature = key_->sign(package, "version:0.3.0");
    EXPECT_FALSE(accepted("package byteS", signature, "0.3.0"));
    EXPECT_FALSE(accepted(package, other_key_->sign(package, "version:0.3.0"), "0.3.0"));
    EXPECT_FALSE(accepted(package, signature, "0.3.0", other_key_->pubkey_base64()));
    EXPECT_FALSE(accepted(package, signature, "0.3.0", ""));
    EXPECT_FALSE(accepted(package, "", "0.3.0"));
    EXPECT_FALSE(accepted(package, key_->sign_text(package, "version:0.3.0"), "0.3.0")) << "signature file not base64";

    // Editing the trusted comment after signing makes the signature fail, even though the new
    // version matches the expected one; 13 is the length of version:0.3.0.
    std::string altered_comment = key_->sign_text(package, "version:0.3.0");
    altered_comment.replace(altered_comment.find("version:0.3.0"), 13, "version:0.3.1");
    EXPECT_FALSE(accepted(package, testing::base64_encode(altered_comment), "0.3.1"));
}

}  // namespace
}  // namespace korvel::updater
