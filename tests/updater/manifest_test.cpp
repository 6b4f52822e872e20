/*
 * Checks how a release manifest is read: text goes through json::read_strict, then read_manifest,
 * and a failure at either stage surfaces as an UpdaterError. The tests cover both manifest shapes:
 * one with url and signature at top level, and one with a platforms map of entries. They also
 * cover the exact messages for malformed input, the strict semantic version rule and RFC 3339
 * release dates. Every refusal is expected to carry the class Other.
 */
#include "json/strict_json.h"
#include "updater/error.h"
#include "updater/manifest.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

// Throws with the parser's text and class Other for a JSON syntax error, and throws through
// value_or_throw for any manifest error.
ReleaseManifest read(const std::string& text) {
    auto value = json::read_strict(text);
    if (!value) throw UpdaterError(FailureClass::Other, value.error);
    return value_or_throw(read_manifest(*value.value));
}

// Returns the error message, or "accepted" when the text reads. The class check inside also fails
// the test if a refusal is not Other.
std::string manifest_error(const std::string& text) {
    try {
        read(text);
    } catch (const UpdaterError& e) {
        EXPECT_EQ(e.failure_class(), FailureClass::Other);
        return e.what();
    }
    return "accepted";
}

const char* kEntry = R"({"url": "https://dl.example/p.AppImage", "signature": "SIG"})";

TEST(ReleaseManifest, ReadsBothShapes) {
    // The leading v is dropped from the version, an unknown key such as extra is ignored, and the
    // absence of a platforms key leaves platforms empty.
    const auto dynamic = read(R"({"version": "v1.4.0", "notes": "Fixes", "pub_date": "2025-03-01T12:00:00Z",
                                  "url": "https://dl.example/p", "signature": "SIG", "extra": 1})");
    EXPECT_EQ(dynamic.version.to_string(), "1.4.0");
    EXPECT_EQ(dynamic.notes, "Fixes");
    ASSERT_TRUE(dynamic.pub_date);
    // 2025-03-01T12:00:00Z is 1740830400 seconds after the Unix epoch.
    EXPECT_EQ(dynamic.pub_date->unix_seconds, 1740830400);
    EXPECT_FALSE(dynamic.platforms);
    EXPECT_EQ(dynamic.url->str(), "https://dl.example/p");
    EXPECT_EQ(dynamic.signature, "SIG");

    // This shape gives the version under name, and null notes and pub_date read as absent. Each
    // platform entry carries its own url and signature.
    const auto fixed = read(std::string(R"({"name": "2.0.0", "notes": null, "pub_date": null, "platforms": {"linux-x86_64": )") +
                            kEntry + "}}");
    EXPECT_EQ(fixed.version.to_string(), "2.0.0");
    EXPECT_FALSE(fixed.notes);
    EXPECT_FALSE(fixed.pub_date);
    ASSERT_TRUE(fixed.platforms);
    EXPECT_EQ(fixed.platforms->at("linux-x86_64").url.str(), "https://dl.example/p.AppImage");

    // A platforms value of null counts as absent, so the top-level url and signature are used.
    EXPECT_FALSE(read(R"({"version": "1.0.0", "platforms": null, "url": "https://a/", "signature": "S"})").platforms);
}

TEST(ReleaseManifest, RefusesBrokenManifests) {
    const std::string entry = kEntry;
    // Pairs each malformed manifest with its exact message. name and version count as the same
    // field, a null signature counts as unset, and the top-level url is still checked when
    // platforms are present. A top-level non-object is reported under the field name release.
    const struct {
        std::string json;
        std::string message;
    } cases[] = {
        {R"({"url": "https://a/", "signature": "S"})", "missing field `version`"},
        {R"({"version": "2.0.0", "name": "2.0.0", "url": "https://a/", "signature": "S"})", "duplicate field `version`"},
        {R"({"version": "2.0.0", "version": "2.0.0", "url": "https://a/", "signature": "S"})", "duplicate field `version`"},
        {R"({"version": 2, "url": "https://a/", "signature": "S"})",
         "invalid type for `version`: expected a string, found an integer"},
        {R"({"version": "1.0.0", "notes": 3, "url": "https://a/", "signature": "S"})",
         "invalid type for `notes`: expected a string or null, found an integer"},
        {R"({"version": "1.0.0", "signature": "S"})", "the `url` field was not set on the updater response"},
        {R"({"version": "1.0.0", "url": "https://a/"})", "the `signature` field was not set on the updater response"},
        {R"({"version": "1.0.0", "url": "https://a/", "signature": null})",
         "the `signature` field was not set on the updater response"},
        {R"({"version": "1.0.0", "url": "plain words", "signature": "S"})",
         "invalid URL `plain words`: relative URL without a base"},
        {R"({"version": "1.0.0", "url": "plain words", "signature": "S", "platforms": {"linux-x86_64": )" + entry + "}}",
         "invalid URL `plain words`: relative URL without a base"},
        {R"({"version": "1.0.0", "signature": 7, "platforms": {"linux-x86_64": )" + entry + "}}",
         "invalid type for `signature`: expected a string or null, found an integer"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": )" + entry +
             R"(, "windows-x86_64": {"url": "https://dl.example/p.msi"}}})",
         "missing field `signature`"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": "https://dl.example/p"}})",
         "invalid type for `platforms.linux-x86_64`: expected a platform entry object, found a string"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "/relative", "signature": "S"}}})",
         "invalid URL `/relative`: relative URL without a base"},
        {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://a/", "signature": "S", "url": "https://b/"}}})",
         "duplicate field `url`"},
        {R"({"version": "1.0.0", "platforms": [], "url": "https://a/", "signature": "S"})",
         "invalid type for `platforms`: expected an object or null, found an array"},
        {R"(["1.0.0"])", "invalid type for `release`: expected a release manifest object, found an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(manifest_error(c.json), c.message);
    }
}

TEST(ReleaseManifest, RefusesVersionsThatAreNotStrictSemVer) {
    // A two-part version, a leading zero and a leading space are all refused, and the message
    // quotes the text as given.
    for (const char* version : {"1.2", "1.02.0", " 1.2.0"}) {
        SCOPED_TRACE(version);
        const auto message =
            manifest_error(std::string(R"({"version": ")") + version + R"(", "url": "https://a/", "signature": "S"})");
        EXPECT_TRUE(message.starts_with(std::string("invalid semantic version `") + version + "`")) << message;
    }
}

TEST(ReleaseDate, ReadsRfc3339) {
    // Three spellings name the same instant: 13:30:00.250+01:30 minus its offset is 12:00:00Z, and
    // so is 07:00-05:00 plus five hours. Parsing accepts a lowercase t or z and a space separator.
    // to_string writes uppercase T and Z, drops trailing fraction zeros (.250 becomes .25) and
    // keeps the offset. The 1969 case shows that earlier times give negative seconds.
    const struct {
        const char* text;
        std::int64_t unix_seconds;
        const char* canonical;
    } cases[] = {
        {"2025-03-01T12:00:00Z", 1740830400, "2025-03-01T12:00:00Z"},
        {"2025-03-01t13:30:00.250+01:30", 1740830400, "2025-03-01T13:30:00.25+01:30"},
        {"2025-03-01 07:00:00-05:00", 1740830400, "2025-03-01T07:00:00-05:00"},
        {"2024-02-29T00:00:00z", 1709164800, "2024-02-29T00:00:00Z"},
        {"1969-12-31T23:59:59Z", -1, "1969-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto date = ReleaseDate::parse(c.text).value();
        EXPECT_EQ(date.unix_seconds, c.unix_seconds);
        EXPECT_EQ(date.to_string(), c.canonical);
    }
}

TEST(ReleaseDate, RefusesOtherTextsWithTheFieldMessage) {
    // Refused: 29 February outside a leap year, a date alone, month 13, hour 24, a missing offset,
    // trailing text, second 61, offset +25:00, free text and an empty fraction. Each message
    // starts with the pub_date prefix and adds some detail.
    for (const char* text : {"2025-02-29T00:00:00Z", "2025-03-01", "2025-13-01T00:00:00Z", "2025-03-01T24:00:00Z",
                             "2025-03-01T12:00:00", "2025-03-01T12:00:00Zjunk", "2025-03-01T12:00:61Z",
                             "2025-03-01T12:00:00+25:00", "March 1st", "2025-03-01T12:00:00.Z"}) {
        SCOPED_TRACE(text);
        const auto message = manifest_error(std::string(R"({"version": "1.0.0", "url": "https://a/", "signature": "S", "pub_date": ")") +
                                      text + "\"}");
        EXPECT_TRUE(message.starts_with("invalid value for `pub_date`: ")) << message;
        EXPECT_GT(message.size(), std::string("invalid value for `pub_date`: ").size());
    }
}

}  // namespace
}  // namespace korvel::updater
