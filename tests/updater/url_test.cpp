/*
 * Tests of how Url::parse normalises or refuses endpoint texts, and of how fill_url_template and
 * encode_version put the running version, target, arch and bundle type into an endpoint. Every
 * refusal is checked to carry class Other and a text that begins with "invalid URL". Filling is
 * tested on a parsed Url, so it works on the normalised form, where path braces are already
 * percent-encoded.
 */
#include "updater/error.h"
#include "updater/url.h"
#include "updater/url_template.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

// Together the cases show what parsing does. Host case is folded and the default port 443 dropped.
// Dot segments are resolved and an empty path becomes "/". Outer spaces are trimmed and a space
// inside the path becomes %20. Braces are percent-encoded in the path but kept in the query.
TEST(Url, NormalisesAbsoluteUrls) {
    const struct {
        const char* input;
        const char* text;
    } cases[] = {
        {"https://Updates.Example.COM:443/a/./b/../c", "https://updates.example.com/a/c"},
        {"https://example.com", "https://example.com/"},
        {"  https://example.com:8443/x?y=1#top ", "https://example.com:8443/x?y=1#top"},
        {"https://h/{{target}}/{{arch}}?kind={{bundle_type}}", "https://h/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D?kind={{bundle_type}}"},
        {"https://h/a b", "https://h/a%20b"},
        {"https://[::1]:8080/", "https://[::1]:8080/"},
        {"http://127.0.0.1/x", "http://127.0.0.1/x"},
        {"https://user:pw@h/", "https://user:pw@h/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(Url::parse(c.input).value().str(), c.text);
    }
    // The scheme is lower-cased as well as the host.
    EXPECT_EQ(Url::parse("HTTPS://h/").value().scheme(), "https");
}

TEST(Url, RefusesWhatIsNotAnAbsoluteUrl) {
    // The last three inputs use a non-special scheme whose host text holds a colon pair, a space
    // or a control byte. Each must be refused.
    for (const char* input : {"plain words", "/relative/path", "", "https://", "https://h:99999/", "https://h:12a/",
                              "https://ex ample.com/", "https://[::1/", "https://1.2.3.999/", "https:example.com",
                              // Opaque hosts that would read back as another URL.
                              "foo://a::/x", "foo://a b/x", "foo://a\x01b/x"}) {
        SCOPED_TRACE(input);
        const auto url = Url::parse(input);
        ASSERT_FALSE(url.ok()) << "accepted";
        EXPECT_EQ(url.failure().failure_class, FailureClass::Other);
        EXPECT_TRUE(url.failure().text.starts_with("invalid URL")) << url.failure().text;
    }
}

TEST(UrlTemplate, FillsPlaceholdersInPathAndQuery) {
    const Url endpoint = Url::parse("https://h/u/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}&v={{current_version}}").value();
    // Placeholders are replaced in both path and query, even though parsing left the path ones in
    // their percent-encoded form. A URL with no placeholders comes back unchanged.
    EXPECT_EQ(fill_url_template(endpoint, {"1.2.3", "linux", "x86_64", "appimage"})->str(),
              "https://h/u/linux/x86_64/1.2.3?kind=appimage&v=1.2.3");
    // The build metadata's '+' becomes %2B wherever the version is placed.
    EXPECT_EQ(fill_url_template(endpoint, {"1.0.0+build.7", "linux", "x86_64", "unknown"})->str(),
              "https://h/u/linux/x86_64/1.0.0%2Bbuild.7?kind=unknown&v=1.0.0%2Bbuild.7");
    EXPECT_EQ(fill_url_template(Url::parse("https://h/latest.json").value(), {"1.2.3", "linux", "x86_64", "appimage"})->str(),
              "https://h/latest.json");
}

TEST(UrlTemplate, EncodesControlPlusAndNonAsciiBytesOfTheVersion) {
    EXPECT_EQ(encode_version("1.0.0-a+b"), "1.0.0-a%2Bb");
    // The control bytes 0x01 and 0x7f and each non-ASCII byte are written as upper-case %XX. The
    // next line shows that space, '~', '%' and '/' pass through as they are.
    EXPECT_EQ(encode_version(std::string("a\x01\x7f") + "\xc3\xa9"), "a%01%7F%C3%A9");
    EXPECT_EQ(encode_version("1.0.0 ~%/"), "1.0.0 ~%/");
}

TEST(UrlTemplate, ATargetThatBreaksTheUrlIsTheParsersError) {
    // A target with a space makes the filled host invalid, so the result fails instead of yielding
    // a Url.
    EXPECT_FALSE(
        fill_url_template(Url::parse("https://{{target}}.example/").value(), {"1.0.0", "bad host", "x86_64", "appimage"})
            .ok());
}

}  // namespace
}  // namespace korvel::updater
