/*
 * Tests check_for_update and the rollback and settings commands around it through the
 * UpdateServiceTest fixture. Each test starts a service and publishes or routes answers on a local
 * update server. It then compares the service's JSON replies and the logged requests. Table-driven
 * tests start a fresh service per case and reset it after, so no state carries over.
 */
#include "update_flow/service_fixture.h"

#include "update_flow/failed_updates.h"
#include "update_flow/stored_settings.h"

namespace korvel::update_flow {
namespace {

using CheckCommand = UpdateServiceTest;

// The automatic check holds the offer it finds; the manual check after it reports that offer
// without asking again, so one manifest request is logged and phases() stays empty.
TEST_F(CheckCommand, OfferIsHeldAndReportedWithoutAskingAgain) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    EXPECT_EQ(check(false), kAvailable);
    EXPECT_EQ(check(true), kAvailable);
    EXPECT_EQ(requests_to(kManifestPath), 1);
    EXPECT_TRUE(phases().empty());
}

TEST_F(CheckCommand, StatusesForWhatTheServerAnswers) {
    struct Case {
        const char* name;
        nlohmann::json route;  // answer at the manifest path; null: nothing listens
        const char* reply;
    };
    // The "platforms" form with a "v" in the version: the reply drops the "v" and gives empty
    // notes.
    const nlohmann::json manifest_without_notes = {
        {"version", "v0.3.0"},
        {"platforms", {{"linux-x86_64", {{"url", "https://127.0.0.1/p"}, {"signature", "c2ln"}}}}}};
    const std::string offer = R"({"version": "0.3.0", "url": "https://127.0.0.1/p", "signature": "c2ln"})";
    // Versions 0.2.0 and below are up to date; a body that is not one usable manifest, a missing
    // platform or a 404 is unavailable; only no answer in time or no listener is offline.
    // std::string(..., 9) keeps the NUL, where a plain literal would stop.
    std::vector<Case> cases{
        {"204", {{"status", 204}}, R"({"status":"upToDate"})"},
        {"same version", {{"body", R"({"version": "0.2.0", "url": "https://127.0.0.1/p", "signature": "c2ln"})"}},
         R"({"status":"upToDate"})"},
        {"older version", {{"body", R"({"version": "0.1.0", "url": "https://127.0.0.1/p", "signature": "c2ln"})"}},
         R"({"status":"upToDate"})"},
        {"manifest without notes", {{"body", manifest_without_notes.dump()}},
         R"({"status":"available","version":"0.3.0","notes":""})"},
        {"manifest without version", {{"body", R"({"url": "https://127.0.0.1/p", "signature": "c2ln"})"}},
         R"({"status":"unavailable"})"},
        {"not JSON", {{"body", "<html>maintenance</html>"}}, R"({"status":"unavailable"})"},
        {"an offer followed by a NUL and more", {{"body", offer + std::string("\0anything", 9)}},
         R"({"status":"unavailable"})"},
        {"an ignored member nested 250000 deep",
         {{"body", offer.substr(0, offer.size() - 1) + ", \"x\": " + std::string(250000, '[') + std::string(250000, ']') + "}"}},
         R"({"status":"unavailable"})"},
        {"no platform for us",
         {{"body", R"({"version": "0.3.0", "platforms": {"windows-x86_64": {"url": "https://127.0.0.1/p", "signature": "c2ln"}}})"}},
         R"({"status":"unavailable"})"},
        {"404", {{"status", 404}}, R"({"status":"unavailable"})"},
        {"server that never answers", {{"behavior", "silent"}}, R"({"status":"offline"})"},
        {"nothing listening", nullptr, R"({"status":"offline"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null route stands for a port from closed_port, where nothing answers.
        auto settings = settings_for({c.route.is_null() ? "https://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x"
                                                        : server.url(kManifestPath)});
        // Bounds the "silent" case to about 1.5 seconds.
        settings.request_timeout = std::chrono::milliseconds(1500);
        start(settings);
        if (!c.route.is_null()) server.route(kManifestPath, c.route);
        EXPECT_EQ(check(false), c.reply);
        // "unavailable" also contains "available", so the manual check is compared only for the
        // upToDate and offline replies.
        if (std::string(c.reply).find("available") == std::string::npos) {
            EXPECT_EQ(check(true), c.reply) << "manual checks answer alike";
        }
        // Drops the service so the next start builds one with the next case's settings.
        service.reset();
    }
}

TEST_F(CheckCommand, SettingsFileOverridesEndpointsOnlyWhenAllAreHttps) {
    // Every rejected settings file leaves the service asking this path from its own settings.
    const std::string configured = kManifestPath;
    // The settings file's text, given the URLs of /a.json and /b.json on the
    // case's own server and /b.json over http.
    using SettingsText = std::function<std::string(const std::string& a, const std::string& b, const std::string& http_b)>;
    struct Case {
        const char* name;
        SettingsText settings_file;
        std::vector<std::string> asked;  // paths, in order
    };
    std::vector<Case> cases{
        {"two https entries", [](auto& a, auto& b, auto&) { return R"({"endpoints": [")" + a + R"(", ")" + b + R"("]})"; },
         {"/a.json", "/b.json"}},
        {"upper-case scheme", [](auto&, auto& b, auto&) { return R"({"endpoints": ["HTTPS)" + b.substr(5) + R"("]})"; },
         {"/b.json"}},
        {"array form", [](auto&, auto& b, auto&) { return R"([false, null, [")" + b + R"("]])"; }, {"/b.json"}},
        {"empty list", [](auto&, auto&, auto&) { return R"({"endpoints": []})"; }, {configured}},
        {"null", [](auto&, auto&, auto&) { return R"({"endpoints": null})"; }, {configured}},
        {"one https and one http",
         [](auto& a, auto&, auto& http_b) { return R"({"endpoints": [")" + a + R"(", ")" + http_b + R"("]})"; },
         {configured}},
        {"one entry not a URL", [](auto& a, auto&, auto&) { return R"({"endpoints": [")" + a + R"(", "latest.json"]})"; },
         {configured}},
        {"a string instead of a list", [](auto& a, auto&, auto&) { return R"({"endpoints": ")" + a + R"("})"; },
         {configured}},
        {"endpoints given twice",
         [](auto& a, auto&, auto&) { return R"({"endpoints": [")" + a + R"("], "endpoints": [")" + a + R"("]})"; },
         {configured}},
    };
    const nlohmann::json up_to_date = {{"body", R"({"version": "0.2.0", "url": "https://127.0.0.1/p", "signature": "c2ln"})"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::UpdateServer own;  // a server per case keeps the request logs apart
        own.set_routes({{"/a.json", {{"status", 404}}}, {"/b.json", up_to_date}, {kManifestPath, up_to_date}});
        // Same port and path over plain http, to make one entry non-https.
        std::string http_b = "http://127.0.0.1:" + std::to_string(own.port()) + "/b.json";
        // The directory may not exist yet, and the file must be in place before start.
        std::filesystem::create_directories(config);
        testing::write_file(config / kSettingsFileName, c.settings_file(own.url("/a.json"), own.url("/b.json"), http_b));

        start(settings_for({own.url(kManifestPath)}));
        // Each answering route gives 0.2.0, so every case ends upToDate and differs only in the
        // paths asked.
        EXPECT_EQ(check(), R"({"status":"upToDate"})");
        std::vector<std::string> asked;
        for (const auto& request : own.requests()) asked.push_back(request.path);
        EXPECT_EQ(asked, c.asked);
        service.reset();
    }
}

TEST_F(CheckCommand, NoEndpointIsAFailedInvocation) {
    start(settings_for({}));
    EXPECT_EQ(check(), "error: Could not check for updates.");
    EXPECT_FALSE(service->state().look().offered);
}

TEST_F(CheckCommand, ManualMustBeABooleanAndIsCheckedBeforeQueueing) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    // A missing "manual", a string, a number and null are all refused.
    for (const auto& args : {nlohmann::json::object(), nlohmann::json{{"manual", "yes"}}, nlohmann::json{{"manual", 1}},
                             nlohmann::json{{"manual", nullptr}}}) {
        SCOPED_TRACE(args.dump());
        auto reply = invoke("check_for_update", args);
        ASSERT_TRUE(reply->done()) << "answered on the calling thread, before any waiting";
        // rfind at position 0 tests that the reply starts with "error: ".
        EXPECT_EQ(reply->text().rfind("error: ", 0), 0u);
    }
    // Had a refused call taken a place in the queue, this would wait forever.
    { auto held = service->state().operation_lock().acquire(); }
    // Refused calls sent no request and left no offer; a valid call afterwards still finds 0.3.0.
    EXPECT_EQ(requests_to(kManifestPath), 0);
    EXPECT_FALSE(service->state().look().offered);
    EXPECT_EQ(check(), kAvailable);
}

TEST_F(CheckCommand, AVersionThatCouldNotStartIsNotOfferedAgainButANewerOneIs) {
    std::filesystem::create_directories(config);
    // The file records 0.3.0 as rolled back to 0.2.0 before the service starts and reads it.
    testing::write_file(failed_updates_path(config),
                        failed_updates_text(FailedUpdates{}.with_rollback("0.3.0", "0.2.0")));
    start();
    EXPECT_EQ(call("confirm_start"), R"({"status":"restored","failedVersion":"0.3.0"})");

    // The "v" prefix does not get 0.3.0 past its block, and with nothing offered the download
    // fails.
    publish("v0.3.0", kPackage, "0.3.0");
    EXPECT_EQ(check(), R"({"status":"upToDate"})");
    EXPECT_EQ(call("download_update"), R"({"status":"failed"})");

    // A version newer than the failed one is offered as usual.
    publish("0.4.0", kPackage, "0.4.0");
    EXPECT_EQ(check(), R"({"status":"available","version":"0.4.0","notes":"Better things"})");
    // The notice stays with the version that was put back.
    EXPECT_EQ(call("confirm_start"), R"({"status":"restored","failedVersion":"0.3.0"})");
}

// A failed version blocks exactly that version: the final release after a
// pre-release that could not start is offered.
TEST_F(CheckCommand, AFailedPreReleaseDoesNotBlockItsFinalRelease) {
    std::filesystem::create_directories(config);
    testing::write_file(failed_updates_path(config),
                        failed_updates_text(FailedUpdates{}.with_rollback("0.3.0-beta", "0.2.0")));
    start();
    publish("0.3.0-beta", kPackage, "0.3.0-beta");
    EXPECT_EQ(check(), R"({"status":"upToDate"})");
    publish("0.3.0", kPackage, "0.3.0");
    EXPECT_EQ(check(), R"({"status":"available","version":"0.3.0","notes":"Better things"})");
}

TEST_F(CheckCommand, TheRollbackNoticeCanBeDismissedOrItsVersionTriedAgain) {
    // Both halves start from this same text, since the first half changes the file.
    const auto failed_once = failed_updates_text(FailedUpdates{}.with_rollback("0.3.0", "0.2.0"));
    std::filesystem::create_directories(config);
    publish("0.3.0", kPackage, "0.3.0");

    // Dismissed: the notice goes, the version stays blocked.
    testing::write_file(failed_updates_path(config), failed_once);
    start();
    EXPECT_EQ(call("dismiss_rollback_notice"), R"({"status":"dismissed"})");
    EXPECT_EQ(call("confirm_start"), R"({"status":"current"})");
    EXPECT_EQ(check(), R"({"status":"upToDate"})");
    EXPECT_EQ(call("retry_failed_update"), R"({"status":"current"})") << "no notice, nothing to try again";
    EXPECT_EQ(call("dismiss_rollback_notice"), R"({"status":"dismissed"})");
    // Dismissing clears the notice but keeps 0.3.0 blocked; a second dismissal is answered alike.
    EXPECT_EQ(read_failed_updates(config), (FailedUpdates{{"0.3.0"}, std::nullopt}));

    // Tried again: the version is offered once more, and the notice goes.
    service.reset();
    testing::write_file(failed_updates_path(config), failed_once);
    start();
    EXPECT_EQ(call("retry_failed_update"), R"({"status":"cleared","version":"0.3.0"})");
    EXPECT_EQ(call("confirm_start"), R"({"status":"current"})");
    EXPECT_EQ(check(), R"({"status":"available","version":"0.3.0","notes":"Better things"})");
    // Retrying clears both the block and the notice, leaving an empty record.
    EXPECT_EQ(read_failed_updates(config), FailedUpdates{});
}

// The pages ask before each check of their own; the file is read afresh, so
// a change shows without a restart.
TEST_F(CheckCommand, TellsWhetherTheSettingsAllowAutomaticChecks) {
    start();
    // Without a settings file automatic checks are allowed; false turns them off, while 0, not a
    // boolean, reads as allowed.
    EXPECT_EQ(call("read_update_settings"), R"({"automaticUpdates":true})");
    std::filesystem::create_directories(config);
    testing::write_file(config / kSettingsFileName, R"({"automaticUpdates": false})");
    EXPECT_EQ(call("read_update_settings"), R"({"automaticUpdates":false})");
    testing::write_file(config / kSettingsFileName, R"({"automaticUpdates": 0})");
    EXPECT_EQ(call("read_update_settings"), R"({"automaticUpdates":true})");
    // Reading the settings never asks the update server.
    EXPECT_EQ(requests_to(kManifestPath), 0);
}

}  // namespace
}  // namespace korvel::update_flow
