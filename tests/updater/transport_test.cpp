// Redirects, timeouts, certificates and proxies of the update requests.
#include "update_server_fixture.h"

namespace korvel::updater {
namespace {

using Transport = UpdateServerTest;

// Ten hops still reach the manifest and the check yields an offer. Eleven hops fail with a message
// about too many redirects, classed Other rather than Reachability.
TEST_F(Transport, FollowsAtMostTenRedirects) {
    server.route("/latest.json", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    EXPECT_TRUE(check({server.url("/hops/10/latest.json")}));
    const std::string message = check_error({server.url("/hops/11/latest.json")});
    EXPECT_NE(message.find("too many redirects"), std::string::npos) << message;
    EXPECT_EQ(last_class, FailureClass::Other);
}

// Each case routes "/jump" to one Location. Scheme-relative and upper-case HTTPS targets are
// followed. Plain http in either case, and any other scheme, get the exact refusal text built from
// message_start, the Location as given, and message_end.
TEST_F(Transport, EveryRedirectMustStayOnHttps) {
    server.route("/latest.json", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    const std::string message_start = "error following redirect for url (" + server.url("/jump") + "): the redirect to `";
    const std::string message_end = "` must use a secure protocol like `https`";
    struct Case {
        std::string location;
        bool followed;
    };
    for (const auto& c : std::vector<Case>{
             {server.url("/latest.json"), true},
             {"//" + authority + "/latest.json", true},
             {"HTTPS://" + authority + "/latest.json", true},
             {"http://" + authority + "/latest.json", false},
             {"HTTP://" + authority + "/latest.json", false},
             {"ftp://" + authority + "/latest.json", false},
         }) {
        SCOPED_TRACE(c.location);
        // Routing "/jump" again replaces the previous case's redirect, so each pass tests only its
        // own Location.
        server.route("/jump", {{"redirect", c.location}});
        const std::string message = check_error({server.url("/jump")});
        if (c.followed) {
            EXPECT_EQ(message, "no error");
        } else {
            EXPECT_EQ(message, message_start + c.location + message_end);
            EXPECT_EQ(last_class, FailureClass::Other);
        }
    }
    // A refused hop fails that endpoint only.
    server.route("/jump", {{"redirect", "http://" + authority + "/latest.json"}});
    // The refused hop comes first and a good endpoint second, and the check still yields an offer.
    // A refused redirect therefore moves on to the next endpoint instead of ending the check.
    EXPECT_TRUE(check({server.url("/jump"), server.url("/latest.json")}));

    // Where plain http is allowed for endpoints, it is allowed for hops too.
    const std::string closed = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/latest.json";
    // The hop points at a closed port. Once http hops are allowed, the failure becomes "connection
    // failed" instead of the https refusal, which shows the redirect was followed.
    server.route("/jump", {{"redirect", closed}});
    UpdaterSettings insecure = settings();
    insecure.dangerous_insecure_transport_protocol = true;
    const std::string message = check_error({server.url("/jump")}, "1.0.0", {}, insecure);
    EXPECT_NE(message.find("connection failed"), std::string::npos) << message;
}

// Two oversized heads are tried: one header with a 1 MiB value, and 20000 headers of roughly 55
// bytes each, about 1 MB in all. Both exceed the 102400-byte bound and get the same message and
// class.
TEST_F(Transport, AnOversizedResponseHeadHasItsOwnMessage) {
    nlohmann::json many_lines = nlohmann::json::object();
    for (int i = 0; i < 20000; ++i) many_lines["X-Filler-" + std::to_string(i)] = std::string(40, 'f');
    const auto manifest = serve(static_manifest("2.0.0", {"linux-x86_64"}));
    for (const auto& headers : {nlohmann::json{{"X-Big", std::string(1 << 20, 'b')}}, many_lines}) {
        // Each pass copies the manifest route, so it carries only its own headers and none from
        // the previous pass.
        auto route = manifest;
        route["headers"] = headers;
        server.route("/big-head", route);
        EXPECT_EQ(check_error({server.url("/big-head")}),
                  "error reading the response from url (" + server.url("/big-head") +
                      "): the response head is larger than 102400 bytes");
        EXPECT_EQ(last_class, FailureClass::Other);
    }
}

// The same 700 ms override cuts off both a server that never answers and one that sends its body
// slowly. Both failures are classed Reachability, like an unreachable host.
TEST_F(Transport, OneTimeoutBoundsTheWholeRequest) {
    server.route("/silent", {{"behavior", "silent"}});
    server.route("/trickle", {{"behavior", "trickle"}});
    server.route("/good", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    UpdaterOverrides overrides;
    overrides.timeout = std::chrono::milliseconds(700);

    // An endpoint that accepts and never answers fails like an unreachable one,
    // and the next endpoint is asked.
    std::string message = check_error({server.url("/silent")}, "1.0.0", overrides);
    EXPECT_NE(message.find("timed out"), std::string::npos) << message;
    EXPECT_EQ(last_class, FailureClass::Reachability);
    // Here the silent endpoint is listed before a good one, and the check still returns an offer
    // once the first times out.
    EXPECT_TRUE(check({server.url("/silent"), server.url("/good")}, "1.0.0", overrides));

    // A body that keeps coming slowly is cut off by the same bound.
    message = check_error({server.url("/trickle")}, "1.0.0", overrides);
    EXPECT_NE(message.find("timed out"), std::string::npos) << message;
    EXPECT_EQ(last_class, FailureClass::Reachability);
}

TEST_F(Transport, CertificatesMustBeTrustedUnlessTheFlagsSayOtherwise) {
    testing::UpdateServer self_signed(testing::TestCertificates::shared().self_signed());
    testing::UpdateServer wrong_host(testing::TestCertificates::shared().wrong_host());
    self_signed.route("/latest.json", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    wrong_host.route("/latest.json", serve(static_manifest("2.0.0", {"linux-x86_64"})));

    UpdaterSettings strict = settings();
    // With the fixture's settings, neither a self-signed certificate nor one for another host is
    // accepted. Both failures are classed Other.
    EXPECT_NE(check_error({self_signed.url("/latest.json")}, "1.0.0", {}, strict), "no error");
    EXPECT_EQ(last_class, FailureClass::Other);
    EXPECT_NE(check_error({wrong_host.url("/latest.json")}, "1.0.0", {}, strict), "no error");
    EXPECT_EQ(last_class, FailureClass::Other);

    UpdaterSettings any_name = settings();
    any_name.dangerous_accept_invalid_hostnames = true;
    // Accepting invalid hostnames lets the wrong-host certificate through. The next line shows it
    // does not extend to an untrusted issuer.
    EXPECT_TRUE(check({wrong_host.url("/latest.json")}, "1.0.0", {}, any_name));
    EXPECT_NE(check_error({self_signed.url("/latest.json")}, "1.0.0", {}, any_name), "no error");

    UpdaterSettings any_certificate = settings();
    any_certificate.dangerous_accept_invalid_certs = true;
    // Only the invalid-certificates flag lets the self-signed server be reached.
    EXPECT_TRUE(check({self_signed.url("/latest.json")}, "1.0.0", {}, any_certificate));
}

TEST_F(Transport, TrustComesFromSslCertFileOrDirElseTheSystemStore) {
    server.route("/latest.json", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    unsetenv("SSL_CERT_FILE");
    // The fixture's SetUp points SSL_CERT_FILE at the test authority. Removing it leaves the
    // system store, which lacks that authority, so the check must fail.
    EXPECT_NE(check_error({server.url("/latest.json")}), "no error");  // the system does not know the test authority

    const testing::ScratchDir store;
    std::filesystem::copy_file(testing::TestCertificates::shared().ca_file(), store / "test-ca.pem");
    // OpenSSL looks up certificates in a CA directory by their hash-named links. Rehashing creates
    // those links, so SSL_CERT_DIR can find the copied file.
    testing::run_checked({"openssl", "rehash", store.path().string()});
    setenv("SSL_CERT_DIR", store.path().c_str(), 1);
    EXPECT_TRUE(check({server.url("/latest.json")}));
}

TEST_F(Transport, ProxyRules) {
    server.route("/latest.json", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    const std::string dead_proxy = "http://127.0.0.1:" + std::to_string(testing::closed_port());

    // The environment's proxy is used by default...
    setenv("https_proxy", dead_proxy.c_str(), 1);
    // The dead proxy from https_proxy is used, so the failure is classed Reachability, like a host
    // that cannot be reached.
    EXPECT_NE(check_error({server.url("/latest.json")}), "no error");
    EXPECT_EQ(last_class, FailureClass::Reachability);
    // ...but not with the no-proxy flag, which also wins over a proxy URL.
    UpdaterOverrides direct;
    direct.no_proxy = true;
    direct.proxy = dead_proxy;
    // The no-proxy flag wins over both the environment's proxy and an explicit proxy URL.
    EXPECT_TRUE(check({server.url("/latest.json")}, "1.0.0", direct));
    unsetenv("https_proxy");

    // A proxy URL applies to every host, even one the environment exempts.
    setenv("no_proxy", "127.0.0.1", 1);
    UpdaterOverrides proxied;
    proxied.proxy = dead_proxy;
    EXPECT_NE(check_error({server.url("/latest.json")}, "1.0.0", proxied), "no error");
    EXPECT_EQ(last_class, FailureClass::Reachability);

    // A proxy URL that cannot be used ends the check before any request.
    const std::size_t asked = server.requests().size();
    for (const char* bad : {"not a proxy", "ftp://127.0.0.1:21"}) {
        SCOPED_TRACE(bad);
        proxied.proxy = bad;
        const std::string message = check_error({server.url("/latest.json"), server.url("/latest.json")}, "1.0.0", proxied);
        EXPECT_TRUE(message.starts_with("builder error: invalid proxy")) << message;
        EXPECT_EQ(last_class, FailureClass::Other);
    }
    EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(Transport, RequestHeadersCannotSmuggleLines) {
    server.route("/latest.json", serve(static_manifest("2.0.0", {"linux-x86_64"})));
    UpdaterOverrides overrides;
    overrides.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
    const std::string message = check_error({server.url("/latest.json")}, "1.0.0", overrides);
    EXPECT_EQ(message, "builder error: invalid request header `X-Note`");
    // The header value holds CR LF, and the build is refused before any request reaches the
    // server.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace korvel::updater
