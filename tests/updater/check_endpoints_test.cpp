// How the update check walks its endpoints and what it sends them.
#include "update_server_fixture.h"

namespace korvel::updater {
namespace {

using Endpoints = UpdateServerTest;

// The overrides' timeout, headers and executable path travel into the offer unchanged. The leading
// "v" of the manifest version is dropped. With both keys present, the appimage package is chosen,
// as the download URL and signature show.
TEST_F(Endpoints, OfferCarriesTheReleaseAndTheTransportSettings) {
    const auto manifest = static_manifest("v1.4.0", {"linux-x86_64-appimage", "linux-x86_64"});
    server.route("/latest.json", serve(manifest));
    UpdaterOverrides overrides;
    overrides.timeout = std::chrono::milliseconds(8000);
    overrides.headers = {{"X-Channel", "stable"}};
    overrides.executable_path = "/home/u/Korvel.AppImage";
    UpdaterSettings s = settings();
    s.require_signed_version = true;

    const auto offer = check({server.url("/latest.json")}, "1.0.0", overrides, s);
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "1.4.0");
    EXPECT_EQ(offer->current_version, "1.0.0");
    EXPECT_EQ(offer->notes, "Notes of v1.4.0");
    ASSERT_TRUE(offer->date);
    EXPECT_EQ(offer->date->to_string(), "2025-03-01T12:00:00Z");
    EXPECT_EQ(offer->download_url.str(), "https://dl.example/linux-x86_64-appimage.bin");
    EXPECT_EQ(offer->signature, "SIG-linux-x86_64-appimage");
    EXPECT_EQ(offer->transport.timeout, std::chrono::milliseconds(8000));
    EXPECT_EQ(offer->transport.headers, (Headers{{"X-Channel", "stable"}}));
    EXPECT_EQ(offer->executable_path, "/home/u/Korvel.AppImage");
    EXPECT_EQ(offer->pubkey, "PUBKEY");
    EXPECT_TRUE(offer->require_signed_version);

    // A single endpoint means a single request. The default Accept and a User-Agent built from the
    // project version are sent beside the caller's own header.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.value("Accept", ""), "application/json");
    EXPECT_EQ(requests[0].headers.value("User-Agent", ""), "korvel-updater/" KORVEL_PROJECT_VERSION);
    EXPECT_EQ(requests[0].headers.value("X-Channel", ""), "stable");
}

// A 204 gives no offer. The caller's header, spelled in lower case, takes the place of the default
// Accept rather than being sent beside it.
TEST_F(Endpoints, ACallersAcceptHeaderIsKept) {
    server.route("/latest.json", {{"status", 204}});
    UpdaterOverrides overrides;
    overrides.headers = {{"accept", "application/vnd.korvel+json"}};
    EXPECT_FALSE(check({server.url("/latest.json")}, "1.0.0", overrides));
    EXPECT_EQ(server.requests().at(0).headers.value("accept", ""), "application/vnd.korvel+json");
}

// Placeholders are filled from the target, the architecture, the running version and the bundle
// type. The "+" of the build metadata is sent percent-encoded as %2B, both in the path and in the
// query.
TEST_F(Endpoints, TemplatedUrlCarriesTargetArchVersionAndKind) {
    server.route("/u/linux/x86_64/1.0.0%2Bbuild.7", {{"status", 204}});
    const std::string endpoint = server.url("/u/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}");
    EXPECT_FALSE(check({endpoint}, "1.0.0+build.7"));
    EXPECT_EQ(server.requests().at(0).path, "/u/linux/x86_64/1.0.0%2Bbuild.7?kind=appimage");
}

// A 204 is a final "no update": the second endpoint would offer 2.0.0 but is never asked.
TEST_F(Endpoints, NoContentEndsTheCheckWithoutAskingFurther) {
    server.route("/none", {{"status", 204}});
    server.route("/offer", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    EXPECT_FALSE(check({server.url("/none"), server.url("/offer")}));
    EXPECT_EQ(server.requests().size(), 1u);
}

// The closed port refuses the connection, and the next endpoint answers on a path with no route.
// The reported error is the earlier connection failure, naming the refused URL, with class
// Reachability.
TEST_F(Endpoints, ANotFoundAfterAConnectionFailureReportsTheConnectionFailure) {
    const std::string refused = "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/latest.json";
    const std::string message = check_error({refused, server.url("/missing")});
    EXPECT_NE(message.find("connection failed"), std::string::npos) << message;
    EXPECT_NE(message.find(refused), std::string::npos) << message;
    EXPECT_EQ(last_class, FailureClass::Reachability);
}

// Status errors (410, 500 even with a newer version in its body, and an unrouted path) each move
// on to the next endpoint, so all three are asked. Only then is the generic message given, with
// class Other.
TEST_F(Endpoints, OnlyStatusErrorsGiveTheNoValidReleaseMessage) {
    server.route("/gone", {{"status", 410}});
    server.route("/error", {{"status", 500}, {"body", "{\"version\": \"9.0.0\"}"}});
    EXPECT_EQ(check_error({server.url("/gone"), server.url("/error"), server.url("/missing")}),
              "Could not fetch a valid release JSON from the remote");
    EXPECT_EQ(last_class, FailureClass::Other);
    EXPECT_EQ(server.requests().size(), 3u);
}

// no_body makes the body fail after the status line. Under 200 this ends the whole check. Under
// 500 it is treated like any other status error.
TEST_F(Endpoints, AnAnswerWhoseBodyBreaksCountsByItsStatus) {
    const auto manifest = serve(static_manifest("2.0.0", {"linux-x86_64"}));
    auto cut = manifest;
    cut["behavior"] = "no_body";
    server.route("/cut-ok", cut);
    cut["status"] = 500;
    server.route("/cut-error", cut);
    server.route("/good", manifest);

    // A success whose body never comes ends the check like a broken body.
    const std::string message = check_error({server.url("/cut-ok"), server.url("/good")});
    EXPECT_TRUE(message.starts_with("error reading the response body from url (" + server.url("/cut-ok") + ")"))
        << message;
    EXPECT_EQ(server.requests().size(), 1u);

    // An error status is one, whatever happens to its body.
    EXPECT_EQ(check_error({server.url("/cut-error")}), "Could not fetch a valid release JSON from the remote");
    // The failed 500 moves on, and the next endpoint supplies the offer.
    EXPECT_TRUE(check({server.url("/cut-error"), server.url("/good")}));
}

// A manifest without a version is invalid, and the check goes on to the next endpoint.
TEST_F(Endpoints, ABadManifestMovesOnToTheNextEndpoint) {
    server.route("/bad", serve({{"url", "https://a/"}, {"signature", "S"}}));
    server.route("/good", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    const auto offer = check({server.url("/bad"), server.url("/good")});
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "2.0.0");

    // Running 3.0.0, the valid 2.0.0 manifest ends the check without an offer and without an
    // error, so the broken manifest after it leaves no message.
    EXPECT_EQ(check_error({server.url("/good"), server.url("/bad")}, "3.0.0"), "no error");
    EXPECT_EQ(check_error({server.url("/bad")}), "missing field `version`");
    EXPECT_EQ(last_class, FailureClass::Other);
}

// "1.2" lacks a patch number, "1.02.0" has a leading zero and " 1.2.0" a leading space. Each makes
// the manifest invalid, so the next endpoint's 2.0.0 is offered.
TEST_F(Endpoints, InvalidVersionsMakeTheManifestInvalid) {
    server.route("/good", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    for (const char* version : {"1.2", "1.02.0", " 1.2.0"}) {
        SCOPED_TRACE(version);
        server.route("/bad", serve(static_manifest(version, {"linux-x86_64"})));
        const auto offer = check({server.url("/bad"), server.url("/good")});
        ASSERT_TRUE(offer);
        EXPECT_EQ(offer->version, "2.0.0");
    }
}

// A body that is not JSON ends the check at once, unlike an invalid manifest: one request, and a
// message with line and column.
TEST_F(Endpoints, ABodyThatIsNotJsonEndsTheCheck) {
    server.route("/html", {{"body", "<html>maintenance</html>"}});
    server.route("/good", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    const std::string message = check_error({server.url("/html"), server.url("/good")});
    EXPECT_TRUE(message.starts_with("error decoding response body: ")) << message;
    EXPECT_NE(message.find("line 1 column"), std::string::npos) << message;
    EXPECT_EQ(last_class, FailureClass::Other);
    EXPECT_EQ(server.requests().size(), 1u);
}

// The deep manifest nests 250000 arrays, past the 32-level limit. This counts as an invalid
// manifest and moves on. Bytes after the value are a decoding error that ends the check instead.
TEST_F(Endpoints, ADeepManifestIsRefusedAndBytesAfterTheValueEndTheCheck) {
    const std::string good = static_manifest("2.0.0", {"linux-x86_64"}).dump();
    const std::string deep = static_manifest("3.0.0", {"linux-x86_64"}).dump();
    server.route("/deep", {{"body", deep.substr(0, deep.size() - 1) + ", \"x\": " + std::string(250000, '[') +
                                        std::string(250000, ']') + "}"}});
    server.route("/nul", {{"body", good + std::string("\0{\"version\": \"3.0.0\"}", 21)}});
    server.route("/good", serve(static_manifest("2.0.0", {"linux-x86_64"})));

    const auto offer = check({server.url("/deep"), server.url("/good")});
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->version, "2.0.0");
    EXPECT_EQ(check_error({server.url("/deep")}), "JSON nested deeper than 32 levels");
    EXPECT_EQ(last_class, FailureClass::Other);

    const std::size_t asked = server.requests().size();
    // dump writes one line. The NUL sits at index good.size(), so the 1-based column is
    // good.size() + 1. The single added request shows that /good was not asked.
    EXPECT_EQ(check_error({server.url("/nul"), server.url("/good")}),
              "error decoding response body: invalid NUL byte at line 1 column " + std::to_string(good.size() + 1));
    EXPECT_EQ(server.requests().size(), asked + 1);
}

// Both bodies exceed the limit by the surrounding JSON text. One is sent with a Content-Length and
// one without, so the limit must hold whether or not the size is known in advance.
TEST_F(Endpoints, AnOversizedManifestIsAManifestError) {
    const std::string huge = "{\"version\": \"2.0.0\", \"notes\": \"" + std::string(kMaxManifestBytes, 'x') + "\"}";
    server.route("/huge", {{"body_file", server.write_file("huge.json", huge).string()}});
    server.route("/endless", {{"body_file", server.write_file("endless.json", huge).string()}, {"content_length", false}});
    server.route("/good", serve(static_manifest("2.0.0", {"linux-x86_64"})));

    // Too large counts as an invalid manifest, so the check moves on and /good supplies the offer.
    EXPECT_TRUE(check({server.url("/huge"), server.url("/good")}));
    for (const char* path : {"/huge", "/endless"}) {
        SCOPED_TRACE(path);
        const std::string message = check_error({server.url(path)});
        EXPECT_EQ(message, "the release JSON from " + server.url(path) + " is larger than 4194304 bytes");
        EXPECT_EQ(last_class, FailureClass::Other);
    }
}

// parse_urls throws on a URL it cannot parse, and that message is returned. Otherwise
// Updater::build's failure text is returned, or "built" when it succeeds. Every refusal has class
// Other.
TEST_F(Endpoints, BuildingRefusesMissingOrInsecureEndpoints) {
    const auto build_error = [](const UpdaterSettings& s, std::optional<std::vector<std::string>> endpoints) {
        UpdaterOverrides overrides;
        overrides.executable_path = "/x";
        try {
            if (endpoints) overrides.endpoints = parse_urls(*endpoints);
        } catch (const UpdaterError& e) {
            EXPECT_EQ(e.failure_class(), FailureClass::Other);
            return std::string(e.what());
        }
        const auto built = Updater::build(s, SemVer::parse("1.0.0").value(), overrides);
        if (built) return std::string("built");
        EXPECT_EQ(built.failure().failure_class, FailureClass::Other);
        return built.failure().text;
    };
    UpdaterSettings s = settings();
    EXPECT_EQ(build_error(s, std::nullopt), "Updater does not have any endpoints set.");
    EXPECT_EQ(build_error(s, std::vector<std::string>{}), "Updater does not have any endpoints set.");
    EXPECT_EQ(build_error(s, std::vector<std::string>{"http://plain.example/latest.json"}),
              "The configured updater endpoint must use a secure protocol like `https`.");
    EXPECT_EQ(build_error(s, std::vector<std::string>{"not a url"}), "invalid URL `not a url`: relative URL without a base");
    // Plain http is accepted only with this flag. Endpoints from the settings are enough when the
    // overrides give none.
    s.dangerous_insecure_transport_protocol = true;
    EXPECT_EQ(build_error(s, std::vector<std::string>{"http://plain.example/latest.json"}), "built");
    s.endpoints = {Url::parse("https://configured.example/latest.json").value()};
    EXPECT_EQ(build_error(s, std::nullopt), "built");
}

// No executable_path is set here, so the offer's target is what /proc/self/exe links to.
TEST_F(Endpoints, TheRunningExecutableIsTheDefaultInstallTarget) {
    UpdaterOverrides overrides;
    overrides.endpoints = std::vector<Url>{Url::parse(server.url("/latest.json")).value()};
    server.route("/latest.json", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    const auto built = Updater::build(settings(), SemVer::parse("1.0.0").value(), overrides);
    ASSERT_TRUE(built) << built.failure().text;
    // The outer result fails only on an error. The optional inside it is empty when no release is
    // offered.
    const auto checked = built->check();
    ASSERT_TRUE(checked) << checked.failure().text;
    const auto& offer = *checked;
    ASSERT_TRUE(offer);
    EXPECT_EQ(offer->executable_path, std::filesystem::read_symlink("/proc/self/exe"));
}

}  // namespace
}  // namespace korvel::updater
