// Which release the check offers and which package of it.
#include "update_server_fixture.h"

namespace korvel::updater {
namespace {

using Release = UpdateServerTest;

// Without downgrades, only a release ordered after the running version is offered. Pre-releases
// come before their release, and build metadata counts: 1.0.0+build.2 is offered to 1.0.0 but not
// the reverse. With downgrades, any release except an identical one is offered.
TEST_F(Release, OffersOnlyNewerVersionsUnlessDowngradesAreAllowed) {
    const struct {
        const char* running;
        const char* release;
        bool offered;
        bool offered_with_downgrades;
    } cases[] = {
        {"1.0.0", "1.0.0", false, false},
        {"1.0.0", "1.0.1", true, true},
        {"1.0.0", "0.9.9", false, true},
        {"1.0.0", "1.0.0-rc.1", false, true},
        {"1.0.0-rc.1", "1.0.0", true, true},
        {"1.0.0-rc.1", "1.0.0-rc.2", true, true},
        {"1.0.0", "1.0.0+build.2", true, true},
        {"1.0.0+build.2", "1.0.0", false, true},
        {"1.0.0+build.2", "1.0.0+build.2", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " running, release " + c.release);
        server.route("/latest.json", serve(static_manifest(c.release, {"linux-x86_64"})));
        EXPECT_EQ(check({server.url("/latest.json")}, c.running).has_value(), c.offered);
        UpdaterSettings s = settings();
        s.allow_downgrades = true;
        EXPECT_EQ(check({server.url("/latest.json")}, c.running, {}, s).has_value(), c.offered_with_downgrades);
    }
}

// The comparator alone decides: 0.1.0 is offered to 1.0.0 because it returns true for major 1 and
// release minor 1.
TEST_F(Release, ACallersComparatorDecides) {
    server.route("/latest.json", serve(static_manifest("0.1.0", {"linux-x86_64"})));
    UpdaterOverrides overrides;
    overrides.version_comparator = [](const SemVer& current, const ReleaseManifest& release) {
        return current.major == 1 && release.version.minor == 1;
    };
    EXPECT_TRUE(check({server.url("/latest.json")}, "1.0.0", overrides));
}

// Leading "v"s are dropped, even two of them, and "name" is read as the version. Giving both
// fields, or one twice, is a duplicate.
TEST_F(Release, VersionSpellings) {
    server.route("/vv", serve({{"version", "vv2.0.0"}, {"url", "https://dl.example/p"}, {"signature", "S"}}));
    server.route("/name", serve({{"name", "2.0.0"}, {"url", "https://dl.example/p"}, {"signature", "S"}}));
    server.route("/both", {{"body", R"({"name": "2.0.0", "version": "2.0.0", "url": "https://a/", "signature": "S"})"}});
    server.route("/twice", {{"body", R"({"version": "2.0.0", "version": "3.0.0", "url": "https://a/", "signature": "S"})"}});
    EXPECT_EQ(check({server.url("/vv")})->version, "2.0.0");
    EXPECT_EQ(check({server.url("/name")})->version, "2.0.0");
    EXPECT_EQ(check_error({server.url("/both")}), "duplicate field `version`");
    EXPECT_EQ(check_error({server.url("/twice")}), "duplicate field `version`");
    EXPECT_EQ(last_class, FailureClass::Other);
}

// The appimage key is tried before the plain architecture key, and any other installer key is
// never used. Keys match only exactly, so "Linux-x86_64" and another architecture leave nothing,
// and the error lists both fallbacks in order.
TEST_F(Release, PlatformKeysFallBackFromTheInstallerToTheArchitecture) {
    server.route("/both", serve(static_manifest("2.0.0", {"linux-x86_64", "linux-x86_64-appimage"})));
    server.route("/plain", serve(static_manifest("2.0.0", {"linux-x86_64", "linux-x86_64-deb"})));
    server.route("/other", serve(static_manifest("2.0.0", {"linux-aarch64", "Linux-x86_64"})));
    EXPECT_EQ(check({server.url("/both")})->signature, "SIG-linux-x86_64-appimage");
    EXPECT_EQ(check({server.url("/plain")})->signature, "SIG-linux-x86_64");
    EXPECT_EQ(check_error({server.url("/other")}),
              "None of the fallback platforms `[\"linux-x86_64-appimage\", \"linux-x86_64\"]` were found in the "
              "response `platforms` object");
    EXPECT_EQ(last_class, FailureClass::Other);
}

// A custom target is the only key looked up, with no fallback to linux-x86_64, and it also fills
// {{target}} in the URL. A manifest without platforms ignores the target and uses its top-level
// url and signature.
TEST_F(Release, ACustomTargetIsTheOnlyKeyAndFillsTheUrl) {
    server.route("/static/custom-target", serve(static_manifest("2.0.0", {"custom-target", "linux-x86_64"})));
    server.route("/static/elsewhere", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    server.route("/dynamic/elsewhere", serve({{"version", "2.0.0"}, {"url", "https://dl.example/p"}, {"signature", "S"}}));
    UpdaterOverrides overrides;
    overrides.target = "custom-target";
    EXPECT_EQ(check({server.url("/static/{{target}}")}, "1.0.0", overrides)->signature, "SIG-custom-target");
    overrides.target = "elsewhere";
    EXPECT_EQ(check_error({server.url("/static/{{target}}")}, "1.0.0", overrides),
              "the platform `elsewhere` was not found in the response `platforms` object");
    EXPECT_EQ(check({server.url("/dynamic/{{target}}")}, "1.0.0", overrides)->signature, "S");
}

// With a platforms object, the top-level url and signature are not used, yet they are still
// checked: an unparsable top-level url fails the manifest.
TEST_F(Release, TheStaticShapeIgnoresAWellFormedTopLevelPackage) {
    auto manifest = static_manifest("2.0.0", {"linux-x86_64"});
    manifest["url"] = "https://dl.example/top-level";
    manifest["signature"] = "TOP";
    server.route("/latest.json", serve(manifest));
    const auto offer = check({server.url("/latest.json")});
    EXPECT_EQ(offer->download_url.str(), "https://dl.example/linux-x86_64.bin");
    EXPECT_EQ(offer->signature, "SIG-linux-x86_64");

    manifest["url"] = "plain words";
    server.route("/latest.json", serve(manifest));
    EXPECT_EQ(check_error({server.url("/latest.json")}), "invalid URL `plain words`: relative URL without a base");
}

// An entry for another platform that lacks its signature invalidates the whole manifest, so the
// next endpoint's 3.0.0 is offered.
TEST_F(Release, ABrokenEntryForAnotherPlatformInvalidatesTheManifest) {
    auto manifest = static_manifest("2.0.0", {"linux-x86_64"});
    manifest["platforms"]["windows-x86_64"] = {{"url", "https://dl.example/setup.exe"}};
    server.route("/broken", serve(manifest));
    server.route("/good", serve(static_manifest("3.0.0", {"linux-x86_64"})));
    EXPECT_EQ(check({server.url("/broken"), server.url("/good")})->version, "3.0.0");
    EXPECT_EQ(check_error({server.url("/broken")}), "missing field `signature`");
}

// A null notes value and a missing pub_date both leave the offer's fields empty.
TEST_F(Release, TheDynamicShapeNeedsUrlAndSignature) {
    server.route("/no-url", serve({{"version", "2.0.0"}, {"signature", "S"}}));
    server.route("/no-signature", serve({{"version", "2.0.0"}, {"url", "https://dl.example/p"}}));
    server.route("/dynamic", serve({{"version", "2.0.0"}, {"notes", nullptr}, {"url", "https://dl.example/p"}, {"signature", "S"}}));
    EXPECT_EQ(check_error({server.url("/no-url")}), "the `url` field was not set on the updater response");
    EXPECT_EQ(check_error({server.url("/no-signature")}), "the `signature` field was not set on the updater response");
    const auto offer = check({server.url("/dynamic")});
    EXPECT_EQ(offer->download_url.str(), "https://dl.example/p");
    EXPECT_FALSE(offer->notes);
    EXPECT_FALSE(offer->date);
}

// The 30th of February is not a real date, and the message names the field.
TEST_F(Release, ABadPublicationDateNamesTheField) {
    auto manifest = static_manifest("2.0.0", {"linux-x86_64"});
    manifest["pub_date"] = "2025-02-30T00:00:00Z";
    server.route("/latest.json", serve(manifest));
    const std::string message = check_error({server.url("/latest.json")});
    EXPECT_TRUE(message.starts_with("invalid value for `pub_date`: ")) << message;
}

}  // namespace
}  // namespace korvel::updater
