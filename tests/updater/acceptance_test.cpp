/*
 * Exercises accept_package, which checks a minisign signature over a downloaded package against a
 * public key and then ties the version in the signed trusted comment to the version the endpoint
 * announced. One key pair is made per suite and shared by every fixture test. outcome() turns each
 * result into either "accepted" or the failure text, recording the failure class for a check that
 * follows. Further tests pin the strict base64 decoder, the trusted-comment field lookup, and the
 * digest-only path, which accepts only prehashed signatures.
 */
#include "support/minisign_fixture.h"
#include "updater/acceptance.h"
#include "updater/minisign.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

using testing::base64_encode;
using testing::MinisignKeyPair;

// Every signature here is made over this payload; the tampering tests flip or append bytes in
// copies of it.
const std::string kPackage = "\x7f" "ELF package payload, exactly as downloaded";

// Views the string's bytes as the unsigned span that accept_package and blake2b_of take.
std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Acceptance : public ::testing::Test {
protected:
    // Key generation runs once for the whole suite rather than once per test; key_ is created here
    // and deleted in TearDownTestSuite.
    static void SetUpTestSuite() { key_ = new MinisignKeyPair(); }
    static void TearDownTestSuite() { delete key_; }

    // The failure, or "accepted".
    static std::string outcome(const std::string& signature, std::string_view announced, bool require = false,
                               const std::string& package = kPackage, std::optional<std::string> pubkey = {}) {
        // Without an explicit pubkey the suite key's base64 form is used, so only tests that alter
        // or replace the key pass one.
        const std::string key = pubkey ? *pubkey : key_->pubkey_base64();
        const auto accepted = accept_package(AcceptanceInput{key, signature, announced, require}, bytes(package));
        if (accepted) return "accepted";
        // last_class_ is written only on failure, so checking it means something only right after
        // an outcome other than "accepted".
        last_class_ = accepted.failure().failure_class;
        return accepted.failure().text;
    }

    // Builds the exact mismatch text accept_package must give, with the signed version first and
    // the announced one second.
    static std::string mismatch(const std::string& signed_version, const std::string& announced) {
        return "The update was signed for version " + signed_version + " but the update endpoint announced version " +
               announced + ". The endpoint response may have been tampered with to force installing a different release.";
    }

    static MinisignKeyPair* key_;
    static FailureClass last_class_;
};
MinisignKeyPair* Acceptance::key_ = nullptr;
FailureClass Acceptance::last_class_ = FailureClass::Other;

// Expected when require is true and no field of the trusted comment starts with "version:".
const std::string kMissingVersion =
    "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
    "Re-sign and re-publish this release, or disable `requireSignedVersion`.";

// Only the first field starting with "version:" counts. A leading 'v' on either side is ignored
// when both read as semantic versions; otherwise the two are compared byte for byte, and build or
// pre-release suffixes are never dropped. With require false, a comment without the field is
// accepted; with require true it fails with kMissingVersion. Every refusal here has class Other,
// not Signature.
TEST_F(Acceptance, BindsTheFirstSignedVersionToTheAnnouncedOne) {
    const struct {
        std::string comment;
        std::string announced;
        bool require;
        std::string expected;
    } cases[] = {
        {"timestamp:1\tfile:p\tversion:1.4.0", "1.4.0", false, "accepted"},
        {"timestamp:1\tfile:p\tversion:v1.4.0", "1.4.0", false, "accepted"},
        {"version:1.4.0", "v1.4.0", true, "accepted"},
        {"timestamp:1\tversion:1.4", "1.4.0", false, mismatch("1.4", "1.4.0")},
        {"version:1.4", "1.4", false, "accepted"},  // not semantic versions: compared as bytes
        {"version:v1.4", "1.4", false, mismatch("v1.4", "1.4")},
        {"version:1.4.0+build.2", "1.4.0", false, mismatch("1.4.0+build.2", "1.4.0")},
        {"version:1.4.0-rc.1", "1.4.0", false, mismatch("1.4.0-rc.1", "1.4.0")},
        {"version:1.4.0\tversion:9.9.9", "1.4.0", true, "accepted"},
        {"version:9.9.9\tversion:1.4.0", "1.4.0", false, mismatch("9.9.9", "1.4.0")},
        {"timestamp:1\tmyversion:2.0.0", "1.4.0", false, "accepted"},
        {"timestamp:1\tmyversion:2.0.0", "1.4.0", true, kMissingVersion},
        {"timestamp:1\tfile:p", "1.4.0", false, "accepted"},
        {"timestamp:1\tfile:p", "1.4.0", true, kMissingVersion},
        {"", "1.4.0", true, kMissingVersion},
        {"version:", "1.4.0", false, mismatch("", "1.4.0")},
    };
    for (const auto& c : cases) {
        // Each case is signed in both forms, since the version binding must not depend on which
        // form was used.
        for (bool legacy : {false, true}) {
            SCOPED_TRACE(c.comment + (legacy ? " (legacy Ed)" : " (prehashed ED)"));
            EXPECT_EQ(outcome(key_->sign(kPackage, c.comment, legacy), c.announced, c.require), c.expected);
            if (c.expected != "accepted") EXPECT_EQ(last_class_, FailureClass::Other);
        }
    }
}

// A flipped bit in the package, a changed version in the trusted comment, and one appended byte
// all give the same verification failure with class Signature. The altered comment is announced as
// 1.5.0, so its refusal cannot come from the version check.
TEST_F(Acceptance, RefusesTamperedPackagesAndComments) {
    const std::string comment = "timestamp:1\tfile:p\tversion:1.4.0";
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy Ed" : "prehashed ED");
        const std::string text = key_->sign_text(kPackage, comment, legacy);

        std::string altered_package = kPackage;
        altered_package[10] ^= 0x01;
        EXPECT_EQ(outcome(base64_encode(text), "1.4.0", false, altered_package), "The signature verification failed");
        EXPECT_EQ(last_class_, FailureClass::Signature);

        std::string altered_comment = text;
        // 13 is the length of "version:1.4.0", so exactly that field is swapped while the rest of
        // the signature text stays intact.
        altered_comment.replace(altered_comment.find("version:1.4.0"), 13, "version:1.5.0");
        EXPECT_EQ(outcome(base64_encode(altered_comment), "1.5.0"), "The signature verification failed");
        EXPECT_EQ(last_class_, FailureClass::Signature);

        EXPECT_EQ(outcome(base64_encode(text), "1.4.0", false, kPackage + "x"), "The signature verification failed");
    }
}

// A signature from a freshly made pair is refused with the different-key text, not with the
// general verification failure.
TEST_F(Acceptance, RefusesAnotherKeyBeforeAnyArithmetic) {
    const MinisignKeyPair other;
    EXPECT_EQ(outcome(other.sign(kPackage, "version:1.4.0"), "1.4.0"),
              "The signature was created with a different key than the one provided");
    EXPECT_EQ(last_class_, FailureClass::Signature);
}

// Upper-cases the key tag, as the test name puts it, by setting the second byte of the decoded key
// line to 'D' and rebuilding the key file; the result must still be accepted.
TEST_F(Acceptance, AcceptsTheUpperCaseKeyTag) {
    const std::string text = key_->pubkey_text();
    const auto newline = text.find('\n');
    // The key line is the text between the first and second newline; it is decoded from base64 to
    // raw bytes before editing.
    auto key_line = decode_base64(text.substr(newline + 1, text.find('\n', newline + 1) - newline - 1));
    key_line[1] = 'D';
    const std::string upper = text.substr(0, newline + 1) +
                              base64_encode(std::string(key_line.begin(), key_line.end())) + "\n";
    EXPECT_EQ(outcome(key_->sign(kPackage, "version:1.4.0"), "1.4.0", false, kPackage, base64_encode(upper)), "accepted");
}

// Re-encodes the second line of a minisign file with its first two bytes replaced.
std::string with_tag(const std::string& text, const char* tag) {
    // The first line and everything from the second newline on, that newline included, are kept
    // unchanged.
    const auto first = text.find('\n');
    const auto second = text.find('\n', first + 1);
    auto line = decode_base64(text.substr(first + 1, second - first - 1));
    line[0] = static_cast<std::uint8_t>(tag[0]);
    line[1] = static_cast<std::uint8_t>(tag[1]);
    return text.substr(0, first + 1) + base64_encode(std::string(line.begin(), line.end())) + text.substr(second);
}

// Each case breaks one part of the key or signature file: its line count, a line's length, base64
// on the key line, the "trusted comment: " prefix, or the algorithm tag. Structural faults give
// the invalid-encoding text, and unknown tags, the lower-case "ed" included, give the
// unsupported-algorithm text. All have class Signature, and the closing check shows the untouched
// signature still passes.
TEST_F(Acceptance, RefusesMalformedKeysAndSignatures) {
    const std::string sig_text = key_->sign_text(kPackage, "version:1.4.0");
    const std::string signature = base64_encode(sig_text);
    const std::string key_text = key_->pubkey_text();
    const std::string invalid = "Invalid encoding in minisign data";
    const std::string unsupported = "This signature algorithm is not supported by this implementation";

    const struct {
        const char* what;
        std::string pubkey_text;
        std::string signature_text;
        std::string expected;
    } cases[] = {
        {"key with one line", key_text.substr(0, key_text.find('\n')), sig_text, invalid},
        {"key with a short key line", key_text.substr(0, key_text.size() - 5) + "\n", sig_text, invalid},
        {"key with a third line", key_text + "more\n", sig_text, invalid},
        {"key line not base64", key_text.substr(0, key_text.find('\n') + 1) + "not base64!\n", sig_text, invalid},
        {"key tag", with_tag(key_text, "Xd"), sig_text, unsupported},
        {"signature with three lines", key_text, sig_text.substr(0, sig_text.rfind('\n', sig_text.size() - 2)), invalid},
        {"signature without trusted comment prefix", key_text,
         [&] {
             std::string t = sig_text;
             // 17 is the length of "trusted comment: ", so only that prefix is replaced, starting
             // just after its newline.
             t.replace(t.find("\ntrusted comment: ") + 1, 17, "trusted-comment: ");
             return t;
         }(),
         invalid},
        {"signature with short global signature", key_text, sig_text.substr(0, sig_text.size() - 6) + "\n", invalid},
        {"signature tag", key_text, with_tag(sig_text, "EX"), unsupported},
        {"signature tag lower case", key_text, with_tag(sig_text, "ed"), unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(outcome(base64_encode(c.signature_text), "1.4.0", false, kPackage, base64_encode(c.pubkey_text)),
                  c.expected);
        EXPECT_EQ(last_class_, FailureClass::Signature);
    }
    EXPECT_EQ(outcome(signature, "1.4.0"), "accepted");
}

// Base64 that decodes to bytes which are not UTF-8 is reported with the caller's base64 text
// quoted back. The overlong form and the encoded surrogate show the UTF-8 check is strict.
TEST_F(Acceptance, RefusesBase64ThatIsNotUtf8TextWithTheSuppliedText) {
    const std::string not_text = base64_encode("\xff\xfe\x80 not utf-8");
    const auto expected = [](const std::string& text) {
        return "The signature " + text +
               " could not be decoded, please check if it is a valid base64 string. The signature must be the "
               "contents of the `.sig` file generated by the korvel-release bundler, as a string.";
    };
    EXPECT_EQ(outcome(not_text, "1.4.0"), expected(not_text));
    EXPECT_EQ(last_class_, FailureClass::Signature);
    // The same signature-naming text is expected when the undecodable value is passed as the
    // public key.
    EXPECT_EQ(outcome(key_->sign(kPackage, ""), "1.4.0", false, kPackage, not_text), expected(not_text));
    // Overlong encodings and lone surrogates are not UTF-8 either.
    EXPECT_EQ(outcome(base64_encode("\xc0\xaf"), "1.4.0"), expected(base64_encode("\xc0\xaf")));
    EXPECT_EQ(outcome(base64_encode("\xed\xa0\x80"), "1.4.0"), expected(base64_encode("\xed\xa0\x80")));
}

// Passing the signature file's text without base64-encoding it fails while decoding, and the
// message gives the offending byte in hex and its zero-based offset.
TEST_F(Acceptance, ASignatureFileGivenAsPlainTextIsABase64Error) {
    const std::string text = key_->sign_text(kPackage, "version:1.4.0");
    const std::string message = outcome(text, "1.4.0");
    EXPECT_EQ(message, "invalid base64 symbol 0x20 at offset 9") << message;  // the blank after "untrusted"
    EXPECT_EQ(last_class_, FailureClass::Signature);
}

// decode_base64 accepts only padded standard-alphabet text. A symbol outside that alphabet (space,
// newline, '-' or '_') fails with its offset, and a group with one data symbol, as in "Q", "QUJDQ"
// or "Q===", is a length error. Set bits the last symbol cannot carry fail at that symbol: in
// "QR==", R's low four bits are 0001. Missing, partial, interior or surplus padding is a padding
// error.
TEST(Base64, DecodesCanonicalTextAndNamesEachFault) {
    const struct {
        const char* text;
        std::optional<std::string> decoded;
        std::optional<Base64ErrorKind> kind;
        std::size_t offset;
    } cases[] = {
        {"", "", std::nullopt, 0},
        {"QQ==", "A", std::nullopt, 0},
        {"QUI=", "AB", std::nullopt, 0},
        {"QUJD", "ABC", std::nullopt, 0},
        {"a+/Z", "\x6b\xef\xd9", std::nullopt, 0},
        {"QU I=", std::nullopt, Base64ErrorKind::InvalidSymbol, 2},
        {"QUJD\n", std::nullopt, Base64ErrorKind::InvalidSymbol, 4},
        {"QQ-_", std::nullopt, Base64ErrorKind::InvalidSymbol, 2},
        {"Q", std::nullopt, Base64ErrorKind::InvalidLength, 0},
        {"QUJDQ", std::nullopt, Base64ErrorKind::InvalidLength, 0},
        {"Q===", std::nullopt, Base64ErrorKind::InvalidLength, 0},
        {"QR==", std::nullopt, Base64ErrorKind::InvalidLastSymbol, 1},
        {"QUJ=", std::nullopt, Base64ErrorKind::InvalidLastSymbol, 2},
        {"QQ", std::nullopt, Base64ErrorKind::InvalidPadding, 0},
        {"QQ=", std::nullopt, Base64ErrorKind::InvalidPadding, 0},
        {"QQ===", std::nullopt, Base64ErrorKind::InvalidPadding, 0},
        {"QQ==QQ==", std::nullopt, Base64ErrorKind::InvalidPadding, 0},
        {"QUJD====", std::nullopt, Base64ErrorKind::InvalidPadding, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            const auto out = decode_base64(c.text);
            // When an error is expected, value_or supplies a text none of these inputs decodes to,
            // so a wrongly successful decode fails the comparison.
            EXPECT_EQ(std::string(out.begin(), out.end()), c.decoded.value_or("<error expected>"));
        } catch (const Base64Error& e) {
            ASSERT_TRUE(c.kind) << e.what();
            EXPECT_EQ(e.kind(), *c.kind) << e.what();
            // Only symbol errors are checked for an offset.
            if (*c.kind == Base64ErrorKind::InvalidSymbol || *c.kind == Base64ErrorKind::InvalidLastSymbol)
                EXPECT_EQ(e.offset(), c.offset);
            // Every Base64Error carries class Signature.
            EXPECT_EQ(e.failure_class(), FailureClass::Signature);
        }
    }
}

// Fields are split only at tabs and must start with "version:" exactly, so neither "myversion:"
// nor a later "version:" inside another field counts. The first such field wins, and a space does
// not start a new field.
TEST(TrustedComment, OnlyFieldsBeginningWithVersionCount) {
    EXPECT_EQ(first_version_field("timestamp:1\tfile:p\tversion:1.4.0"), "1.4.0");
    EXPECT_EQ(first_version_field("version:1\tversion:2"), "1");
    EXPECT_EQ(first_version_field("myversion:2.0.0\tfile:version:3"), std::nullopt);
    EXPECT_EQ(first_version_field("timestamp:1 version:1.4.0"), std::nullopt);
    EXPECT_EQ(first_version_field(""), std::nullopt);
}

// HashedPackage::hash lets both signature forms be checked. From a bare digest only the prehashed
// form verifies, and only against the digest of the signed bytes. The legacy form given just a
// digest reports a verification failure of class Signature.
TEST_F(Acceptance, AKnownDigestStandsInForTheBytesOfAPrehashedSignatureOnly) {
    const std::string prehashed = key_->sign(kPackage, "version:1.4.0");
    const std::string legacy = key_->sign(kPackage, "version:1.4.0", true);
    const std::string altered = kPackage + "!";
    const std::string pubkey = key_->pubkey_base64();
    const AcceptanceInput prehashed_input{pubkey, prehashed, "1.4.0", false};
    const AcceptanceInput legacy_input{pubkey, legacy, "1.4.0", false};

    EXPECT_TRUE(accept_package(prehashed_input, HashedPackage::hash({kPackage.begin(), kPackage.end()})).ok());
    EXPECT_TRUE(accept_package(legacy_input, HashedPackage::hash({kPackage.begin(), kPackage.end()})).ok());
    EXPECT_TRUE(accept_package_digest(prehashed_input, blake2b_of(bytes(kPackage))).ok());
    // The digest is what counts: the digest of other bytes fails.
    EXPECT_FALSE(accept_package_digest(prehashed_input, blake2b_of(bytes(altered))).ok());
    // A signature over the bytes themselves cannot be checked from a digest.
    const auto from_digest = accept_package_digest(legacy_input, blake2b_of(bytes(kPackage)));
    ASSERT_FALSE(from_digest.ok()) << "accepted without the bytes";
    EXPECT_EQ(from_digest.failure().text, "The signature verification failed");
    EXPECT_EQ(from_digest.failure().failure_class, FailureClass::Signature);
}

}  // namespace
}  // namespace korvel::updater
