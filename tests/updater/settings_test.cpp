/*
 * Checks parse_updater_settings, which reads the updater settings JSON into UpdaterSettings, or
 * into a failure of class Other with an exact message. Each key may be written in camelCase or
 * kebab-case, and other keys are ignored. Endpoints must use https unless the insecure transport
 * flag is set in the same section.
 */
#include "updater/error.h"
#include "updater/settings.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

// Returns "accepted" for a good section; otherwise it checks the class and returns the message.
std::string settings_error_of(const std::string& json) {
    const auto settings = parse_updater_settings(json);
    if (settings) return "accepted";
    EXPECT_EQ(settings.failure().failure_class, FailureClass::Other);
    return settings.failure().text;
}

TEST(UpdaterSettings, ReadsBothSpellingsAndIgnoresOtherKeys) {
    const auto camel = *parse_updater_settings(R"({
        "endpoints": ["https://a.example/latest.json", "https://b.example/{{target}}"],
        "pubkey": "KEY",
        "dangerousAcceptInvalidCerts": true,
        "requireSignedVersion": true,
        "allowDowngrades": true,
        "windows": {"installMode": "passive"},
        "somethingElse": [1, 2]
    })");
    ASSERT_EQ(camel.endpoints.size(), 2u);
    // Endpoints are stored as parsed URLs, so the braces of a {{target}} placeholder come back
    // percent-encoded.
    EXPECT_EQ(camel.endpoints[1].str(), "https://b.example/%7B%7Btarget%7D%7D");
    EXPECT_EQ(camel.pubkey, "KEY");
    EXPECT_TRUE(camel.dangerous_accept_invalid_certs);
    // Flags that are not given default to false.
    EXPECT_FALSE(camel.dangerous_accept_invalid_hostnames);
    EXPECT_TRUE(camel.require_signed_version);
    EXPECT_TRUE(camel.allow_downgrades);

    const auto kebab = *parse_updater_settings(R"({
        "pubkey": "KEY",
        "dangerous-insecure-transport-protocol": true,
        "dangerous-accept-invalid-hostnames": true,
        "require-signed-version": true,
        "allow-downgrades": true,
        "endpoints": ["http://plain.example/latest.json"]
    })");
    EXPECT_TRUE(kebab.dangerous_insecure_transport_protocol);
    EXPECT_TRUE(kebab.dangerous_accept_invalid_hostnames);
    EXPECT_TRUE(kebab.require_signed_version);
    EXPECT_TRUE(kebab.allow_downgrades);
    EXPECT_EQ(kebab.endpoints.at(0).scheme(), "http");

    // pubkey is the only required key, even when empty, and endpoints default to an empty list.
    EXPECT_TRUE(parse_updater_settings(R"({"pubkey": ""})")->endpoints.empty());
}

TEST(UpdaterSettings, RefusesInvalidSections) {
    // Both spellings of one key count as a duplicate, reported under its camelCase name. A single
    // non-https endpoint refuses the whole list.
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"endpoints": []})", "missing field `pubkey`"},
        {R"({"pubkey": "K", "endpoints": ["http://a.example/"]})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"pubkey": "K", "endpoints": ["https://a.example/", "ftp://b.example/"]})",
         "The configured updater endpoint must use a secure protocol like `https`."},
        {R"({"pubkey": "K", "allowDowngrades": true, "allow-downgrades": false})", "duplicate field `allowDowngrades`"},
        {R"({"pubkey": "K", "pubkey": "L"})", "duplicate field `pubkey`"},
        {R"({"pubkey": "K", "allowDowngrades": "yes"})",
         "invalid type for `allowDowngrades`: expected a boolean, found a string"},
        {R"({"pubkey": 5})", "invalid type for `pubkey`: expected a string, found an integer"},
        {R"({"pubkey": "K", "endpoints": "https://a.example/"})",
         "invalid type for `endpoints`: expected an array of URL strings, found a string"},
        {R"({"pubkey": "K", "endpoints": ["plain words"]})", "invalid URL `plain words`: relative URL without a base"},
        {R"(["K"])", "invalid type for `updater`: expected an object, found an array"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(settings_error_of(c.json), c.message);
    }
    EXPECT_TRUE(settings_error_of("{").find("line 1") != std::string::npos) << settings_error_of("{");
}

}  // namespace
}  // namespace korvel::updater
