// The package download and its acceptance.
#include "support/minisign_fixture.h"
#include "support/process.h"
#include "support/scratch_dir.h"
#include "update_server_fixture.h"

namespace korvel::updater {
namespace {

// Fixture for download_package tests; it runs against the local update server from
// UpdateServerTest, whose `server` and `last_class` members the helpers below use.
class Download : public UpdateServerTest {
protected:
    // One key pair serves the whole suite. It is made before the first test and freed after the
    // last, so every signature below is checked against the same public key that offer_for puts in
    // each offer.
    static void SetUpTestSuite() { key_ = new testing::MinisignKeyPair(); }
    static void TearDownTestSuite() { delete key_; }

    // An offer for version 1.4.0 whose package is served at `path`.
    UpdateOffer offer_for(const std::string& path, const std::string& signature) {
        // Every offer announces 1.4.0 and carries this suite's public key. Signatures from key_
        // pass when their comment names 1.4.0, or names no version while require_signed_version
        // stays false.
        UpdateOffer offer{.version = "1.4.0",
                          .current_version = "1.0.0",
                          .date = std::nullopt,
                          .notes = std::nullopt,
                          .download_url = Url::parse(server.url(path)).value(),
                          .signature = signature,
                          .transport = {},
                          .executable_path = "/x",
                          .pubkey = key_->pubkey_base64(),
                          .require_signed_version = false};
        // A generous default; the timeout tests lower it on their own copy of the offer.
        offer.transport.timeout = std::chrono::milliseconds(5000);
        return offer;
    }

    // Collects what the two download callbacks report. received keeps only the latest count,
    // chunks counts progress calls, totals records the announced length seen on each call, and
    // finished counts calls of the completion callback.
    struct Progress {
        std::size_t received = 0;
        std::size_t chunks = 0;
        std::vector<std::optional<std::uint64_t>> totals;
        int finished = 0;
    };

    // Runs download_package with callbacks that fill `progress`, and turns a failed result into a
    // thrown UpdaterError through value_or_throw.
    HashedPackage download(const UpdateOffer& offer, Progress& progress) {
        return value_or_throw(download_package(
            offer,
            [&](std::uint64_t received, std::optional<std::uint64_t> total) {
                progress.received = received;
                ++progress.chunks;
                progress.totals.push_back(total);
            },
            [&] { ++progress.finished; }));
    }

    // Returns the error text of a failed download and stores its class in last_class. On success
    // it returns "no error" and leaves last_class as it was, so a check of last_class must follow
    // a failing call.
    std::string download_error(const UpdateOffer& offer, Progress& progress) {
        try {
            download(offer, progress);
        } catch (const UpdaterError& e) {
            last_class = e.failure_class();
            return e.what();
        }
        return "no error";
    }

    // Deterministic test bytes where each byte is (i * 131) % 251, so the pattern repeats only
    // every 251 bytes; for example, i = 2 gives 262 % 251 = 11.
    static std::string package(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131) % 251);
        return bytes;
    }

    static testing::MinisignKeyPair* key_;
};
testing::MinisignKeyPair* Download::key_ = nullptr;

TEST_F(Download, ReturnsTheAcceptedBytesWithProgress) {
    const std::string bytes = package(300000);
    // Runs the same download twice, with and without a Content-Length header. The bytes, digest
    // and progress must agree either way, and only the reported total may differ.
    for (bool with_length : {true, false}) {
        SCOPED_TRACE(with_length ? "with Content-Length" : "without Content-Length");
        server.route("/p.AppImage", {{"body_file", server.write_file("p", bytes).string()}, {"content_length", with_length}});
        Progress progress;
        const auto result = download(offer_for("/p.AppImage", key_->sign(bytes, "timestamp:1\tversion:1.4.0")), progress);
        EXPECT_EQ(std::string(result.bytes().begin(), result.bytes().end()), bytes);
        // The digest comes back with the package, so it must equal a BLAKE2b computed afresh over
        // the returned bytes.
        EXPECT_EQ(result.digest(), blake2b_of(result.bytes())) << "the digest taken while receiving";
        // received is assigned rather than summed, so this checks that the last progress call
        // reported the whole size as a running total.
        EXPECT_EQ(progress.received, bytes.size());
        EXPECT_GT(progress.chunks, 0u);
        EXPECT_EQ(progress.finished, 1);
        // With a length header every call reports the full size; without one every call reports
        // nullopt.
        for (const auto& total : progress.totals)
            EXPECT_EQ(total, with_length ? std::optional<std::uint64_t>(bytes.size()) : std::nullopt);
    }
    // Both passes hit the same server, so the last request is the one from the pass without
    // Content-Length.
    const auto request = server.requests().back();
    EXPECT_EQ(request.headers.value("Accept", ""), "application/octet-stream");
    EXPECT_EQ(request.headers.value("User-Agent", ""), "korvel-updater/" KORVEL_PROJECT_VERSION);
}

TEST_F(Download, AStatusOutside2xxIsReportedWithItsReason) {
    Progress progress;
    // No route is registered for /missing, so the server answers 404. The status and its reason
    // phrase appear in backticks, and the failure is classed as reachability.
    EXPECT_EQ(download_error(offer_for("/missing", "S"), progress), "`Download request failed with status: 404 Not Found`");
    EXPECT_EQ(last_class, FailureClass::Reachability);
    server.route("/busy", {{"status", 503}});
    EXPECT_EQ(download_error(offer_for("/busy", "S"), progress), "`Download request failed with status: 503 Service Unavailable`");
    // The status decides even when the body of the answer breaks off.
    server.route("/cut", {{"status", 404}, {"body", std::string(100, 'x')}, {"behavior", "no_body"}});
    EXPECT_EQ(download_error(offer_for("/cut", "S"), progress), "`Download request failed with status: 404 Not Found`");
    EXPECT_EQ(last_class, FailureClass::Reachability);
    // progress is shared by all three calls, so zero here shows that no status failure reached the
    // completion callback.
    EXPECT_EQ(progress.finished, 0);
}

// The endpoints must be https, but the package may come over plain http,
// directly or by a redirect: its bytes are fixed by the signature, and bytes
// changed on the way are refused.
TEST_F(Download, ThePackageMayComeOverPlainHttp) {
    // Two files are served from a scratch folder: p holds the signed bytes, and t holds the same
    // bytes with one bit flipped at offset 100.
    const std::string bytes = package(5000);
    testing::ScratchDir folder;
    folder.write("p", bytes);
    std::string tampered = bytes;
    tampered[100] ^= 1;
    folder.write("t", tampered);
    // The Python server binds port 0 so the system picks a free port. It prints that port once for
    // read_line and serves the folder's files over plain http.
    testing::BackgroundProcess plain({"/usr/bin/python3", "-c",
                                      "import functools, http.server, sys\n"
                                      "handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])\n"
                                      "handler.log_message = lambda *args: None\n"
                                      "server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)\n"
                                      "print(server.server_address[1], flush=True)\n"
                                      "server.serve_forever()\n",
                                      folder.path().string()});
    const std::string origin = "http://127.0.0.1:" + plain.read_line();
    const std::string signature = key_->sign(bytes, "version:1.4.0");

    // The direct pass points the offer straight at the http URL; the redirected pass keeps the
    // fixture server's /jump route, which redirects there.
    for (const std::string& hops : {std::string("direct"), std::string("redirected")}) {
        SCOPED_TRACE(hops);
        auto offer = offer_for("/jump", signature);
        if (hops == "direct") offer.download_url = Url::parse(origin + "/p").value();
        server.route("/jump", {{"redirect", origin + "/p"}});
        Progress progress;
        const auto result = download(offer, progress);
        EXPECT_EQ(std::string(result.bytes().begin(), result.bytes().end()), bytes);
        // The offer's transport never sets allow_insecure_transport, so both passes succeed
        // without that switch.
        EXPECT_FALSE(offer.transport.allow_insecure_transport);
    }
    Progress progress;
    // The tampered file comes from the same http origin with the signature of the original bytes,
    // so only the signature check can refuse it.
    auto offer = offer_for("/t", signature);
    offer.download_url = Url::parse(origin + "/t").value();
    EXPECT_EQ(download_error(offer, progress), "The signature verification failed");
}

TEST_F(Download, RefusedBytesAreNeverReturned) {
    const std::string bytes = package(5000);
    std::string served = bytes;
    served[4000] ^= 0x20;
    server.route("/tampered", {{"body_file", server.write_file("t", served).string()}});
    server.route("/p", {{"body_file", server.write_file("p", bytes).string()}});
    Progress progress;
    EXPECT_EQ(download_error(offer_for("/tampered", key_->sign(bytes, "version:1.4.0")), progress),
              "The signature verification failed");
    EXPECT_EQ(last_class, FailureClass::Signature);
    // The completion callback fired once because the whole body was received before the signature
    // was checked. Finishing a download therefore does not mean the bytes were accepted.
    EXPECT_EQ(progress.finished, 1);

    // The bytes and key are correct, but the signed comment names 1.3.0 while the offer announces
    // 1.4.0; this mismatch is classed as Other, not Signature.
    EXPECT_EQ(download_error(offer_for("/p", key_->sign(bytes, "version:1.3.0")), progress),
              "The update was signed for version 1.3.0 but the update endpoint announced version 1.4.0. The endpoint "
              "response may have been tampered with to force installing a different release.");
    EXPECT_EQ(last_class, FailureClass::Other);

    // A comment with a timestamp but no version passes only while require_signed_version is false.
    auto offer = offer_for("/p", key_->sign(bytes, "timestamp:1"));
    offer.require_signed_version = true;
    EXPECT_TRUE(download_error(offer, progress).starts_with("The update signature does not specify the version"));
    offer.require_signed_version = false;
    EXPECT_EQ(download_error(offer, progress), "no error");
}

TEST_F(Download, AnAnnouncedPackageBeyondTheLimitIsRefusedBeforeItsBody) {
    // The route's own Content-Length is switched off, and a hand-written one, one byte above
    // kMaxPackageBytes, is sent over a short body.
    server.route("/huge", {{"headers", {{"Content-Length", std::to_string(kMaxPackageBytes + 1)}}},
                           {"content_length", false},
                           {"body", "only a little"}});
    Progress progress;
    // The message names the limit, so kMaxPackageBytes is expected to be 536870912. received
    // staying zero shows the refusal came from the header before any body byte was counted.
    EXPECT_EQ(download_error(offer_for("/huge", "S"), progress), "the update package is larger than 536870912 bytes");
    EXPECT_EQ(last_class, FailureClass::Other);
    EXPECT_EQ(progress.received, 0u);
}

// The route's rate limit makes the transfer slow, yet with the timeout cut to 1000 ms it must
// still complete, since the timeout ends only a download that stalls, as the next test shows.
TEST_F(Download, ASlowButSteadyDownloadOutlastsTheTimeout) {
    const std::string bytes = package(60000);
    const std::string signature = key_->sign(bytes, "timestamp:1\tversion:1.4.0");
    server.route("/slow", {{"body_file", server.write_file("slow.bin", bytes)}, {"rate", 20000}});
    auto offer = offer_for("/slow", signature);
    offer.transport.timeout = std::chrono::milliseconds(1000);
    Progress progress;
    const HashedPackage result = download(offer, progress);
    EXPECT_EQ(std::string(result.bytes().begin(), result.bytes().end()), bytes);
    EXPECT_EQ(progress.finished, 1);
}

// The trickle route sends some data, but per the test name less than 1 KiB within the 700 ms
// window. This ends the download as a reachability timeout after some bytes were counted and
// before completion.
TEST_F(Download, FewerThan1KiBWithinTheTimeoutEndsTheDownloadAsATimeout) {
    server.route("/trickle", {{"behavior", "trickle"}});
    auto offer = offer_for("/trickle", "S");
    offer.transport.timeout = std::chrono::milliseconds(700);
    Progress progress;
    const std::string message = download_error(offer, progress);
    EXPECT_NE(message.find("timed out"), std::string::npos) << message;
    EXPECT_EQ(last_class, FailureClass::Reachability);
    EXPECT_GT(progress.received, 0u);
    EXPECT_EQ(progress.finished, 0);
}

TEST_F(Download, AConnectionFailureIsAReachabilityError) {
    auto offer = offer_for("/p", "S");
    // closed_port supplies a port on which nothing accepts, so the connection itself fails before
    // any HTTP exchange.
    offer.download_url = Url::parse("https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/p").value();
    Progress progress;
    EXPECT_NE(download_error(offer, progress).find("connection failed"), std::string::npos);
    EXPECT_EQ(last_class, FailureClass::Reachability);
}

}  // namespace
}  // namespace korvel::updater
