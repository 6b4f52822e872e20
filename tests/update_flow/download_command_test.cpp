/*
 * Tests of the download_update command, run through the shared service fixture against a local
 * test server. A check must first find an offer. The download then fetches the package, checks its
 * signature and version, stages the package and a metadata file in a private directory, and emits
 * a ready phase before it replies. Once something is staged, check and download answer from
 * memory. Network, signature, version and staging failures each give their own status, clear the
 * offer and leave no staging directory. Each loop case resets the service, so no state carries
 * over to the next case.
 */
#include "update_flow/service_fixture.h"
#include "update_flow/stored_settings.h"

namespace korvel::update_flow {
namespace {

using DownloadCommand = UpdateServiceTest;
using testing::read_file;

TEST_F(DownloadCommand, AcceptedPackageIsStagedAndAnnouncedBeforeTheReply) {
    start();
    // The signed version carries a leading "v" while the manifest says "0.3.0", and the download
    // still accepts it as the same version.
    publish("0.3.0", kPackage, "v0.3.0");
    ASSERT_EQ(check(), kAvailable);

    auto download = invoke("download_update");
    EXPECT_EQ(download->text(), kReady);
    EXPECT_EQ(phases(), std::vector<std::string>{kReadyPhase});
    EXPECT_EQ(download->events_before(), 1u) << "the phase event precedes the reply";

    EXPECT_EQ(read_file(staging / kPackageFileName), kPackage);
    // The metadata stores the version without the "v", with the publish call's default notes and
    // the signature of the package.
    EXPECT_EQ(read_file(staging / kMetaFileName),
              "{\n  \"version\": \"0.3.0\",\n  \"notes\": \"Better things\",\n  \"signature\": \"" + signature + "\"\n}");
    // No partially written package file is left beside the staged one.
    EXPECT_FALSE(std::filesystem::exists(staging / kPartialPackageFileName));
    // Only the owner may read, write or enter the staging directory.
    EXPECT_EQ(testing::mode_of(staging), 0700);

    // Staged: check and download answer from memory, whatever the settings
    // file says about endpoints.
    testing::write_file(config / kSettingsFileName, R"({"endpoints": [")" + server.url("/elsewhere.json") + R"("]})");
    // The settings now point at another endpoint; the zero request count to it below shows that
    // nothing was re-read from the server.
    EXPECT_EQ(check(), kReady);
    EXPECT_EQ(call("download_update"), kReady);
    EXPECT_EQ(requests_to(kManifestPath), 1);
    EXPECT_EQ(requests_to(kPackagePath), 1);
    EXPECT_EQ(requests_to("/elsewhere.json"), 0);
    EXPECT_EQ(phases().size(), 1u);
}

TEST_F(DownloadCommand, WithoutAnOfferNothingHappens) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    // No check has run, so there is no offer: the command makes no request, emits no phase and
    // creates no staging directory.
    EXPECT_EQ(call("download_update"), R"({"status":"failed"})");
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_TRUE(phases().empty());
    EXPECT_FALSE(std::filesystem::exists(staging));
}

TEST_F(DownloadCommand, FailuresClearTheOfferAndStageNothing) {
    // A second key pair, so the release can be signed by a key the service does not expect.
    testing::MinisignKeyPair stranger;
    struct Case {
        const char* name;
        std::function<void()> serve;  // publishes the release the check finds
        const char* reply;
        std::vector<std::string> phases;
    };
    std::vector<Case> cases{
        {"package answered 404",
         [&] {
             publish("0.3.0", kPackage, "0.3.0");
             server.route(kPackagePath, {{"status", 404}});
         },
         R"({"status":"offline"})", {}},
        {"package request never answered",
         [&] {
             publish("0.3.0", kPackage, "0.3.0");
             server.route(kPackagePath, {{"behavior", "silent"}});
         },
         R"({"status":"offline"})", {}},
        {"package altered after signing",
         [&] {
             publish("0.3.0", kPackage, "0.3.0");
             server.route(kPackagePath, {{"body_file", server.write_file("altered", kPackage + "!").string()}});
         },
         R"({"status":"rejected"})", {kRejectedPhase}},
        {"signed by another key", [&] { publish("0.3.0", kPackage, "0.3.0", "Better things", &stranger); },
         R"({"status":"rejected"})", {kRejectedPhase}},
        {"signed for another version", [&] { publish("0.3.0", kPackage, "0.3.1"); }, R"({"status":"failed"})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = settings_for({server.url(kManifestPath)});
        // The short timeout lets the case whose package request is never answered end as offline
        // within the test.
        settings.request_timeout = std::chrono::milliseconds(1500);
        start(settings);
        c.serve();
        ASSERT_EQ(check(), kAvailable);
        int manifest_requests = requests_to(kManifestPath);

        auto reply = invoke("download_update");
        EXPECT_EQ(reply->text(), c.reply);
        EXPECT_EQ(phases(), c.phases);
        // Every phase event, including the rejected one, is emitted before the reply.
        EXPECT_EQ(reply->events_before(), c.phases.size());
        EXPECT_FALSE(std::filesystem::exists(staging));

        EXPECT_EQ(call("download_update"), R"({"status":"failed"})") << "the offer is gone";
        EXPECT_EQ(check(), kAvailable);
        EXPECT_EQ(requests_to(kManifestPath), manifest_requests + 1) << "the next check asks the server";

        // Dropping the service and the recorded events lets the next case start from a fresh offer
        // and an empty phase list.
        service.reset();
        platform.emitted.clear();
    }
}

TEST_F(DownloadCommand, StagingProblemsFailWithoutAPhase) {
    struct Case {
        const char* name;
        std::optional<std::filesystem::path> config_dir;
    };
    // A plain file sits where the second case expects the configuration directory.
    const auto file_in_the_way = root.write("not-a-directory", "x");
    for (const auto& c : std::vector<Case>{{"configuration directory unknown", std::nullopt},
                                            {"configuration directory is a file", file_in_the_way}}) {
        SCOPED_TRACE(c.name);
        auto settings = settings_for({server.url(kManifestPath)});
        settings.config_dir = c.config_dir;
        start(settings);
        publish("0.3.0", kPackage, "0.3.0");
        ASSERT_EQ(check(), kAvailable);
        EXPECT_EQ(call("download_update"), R"({"status":"failed"})");
        EXPECT_TRUE(phases().empty());
        // With nowhere to stage the package, the offer is dropped as well, and the file in the way
        // is not overwritten.
        EXPECT_FALSE(service->state().look().offered);
        EXPECT_EQ(read_file(file_in_the_way), "x");
        service.reset();
    }
}

}  // namespace
}  // namespace korvel::update_flow
