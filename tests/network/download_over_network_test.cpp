// download_update against a package server that is slow, drops the
// connection, stalls, ignores ranges or changes the package between requests:
// the command ends with a correct, verified package whenever the bytes can be
// had, asks only for what it lacks from a server with ranges, and reports a
// stall as "offline".
#include "network/ranged_server.h"
#include "update_flow/service_fixture.h"

#include <functional>

namespace korvel::update_flow {
namespace {

using testing::read_file;

class DownloadOverNetwork : public UpdateServiceTest {
protected:
    // Publishes 0.3.0 whose package `content` is served at `url`.
    void publish_ranged(const std::string& content, const std::string& url,
                        std::chrono::milliseconds timeout = std::chrono::seconds(8)) {
        signature = key_->sign(content, "timestamp:1700000000\tfile:Korvel.AppImage\tversion:0.3.0");
        nlohmann::json manifest = {
            {"version", "0.3.0"},
            {"notes", "Better things"},
            {"platforms", {{"linux-x86_64-appimage", {{"url", url}, {"signature", signature}}}}}};
        server.route(kManifestPath, {{"body", manifest.dump()}});
        auto settings = settings_for({server.url(kManifestPath)});
        settings.request_timeout = timeout;
        start(settings);
        ASSERT_EQ(check(), kAvailable);
    }

    void expect_staged(const std::string& content) {
        EXPECT_EQ(read_file(staging / "package.bin"), content);
        ASSERT_TRUE(service->state().look().staged);
        EXPECT_EQ(phases(), std::vector<std::string>{kReadyPhase});
    }

    // Every byte of a package of `size` bytes was sent exactly once.
    static void expect_each_byte_sent_once(const std::vector<nlohmann::json>& sent, std::size_t size) {
        std::uint64_t next = 0;
        for (const auto& answer : sent) {
            EXPECT_EQ(answer["first"].get<std::uint64_t>(), next) << answer.dump();
            next += answer["sent"].get<std::uint64_t>();
        }
        EXPECT_EQ(next, size);
    }

    static std::string package_of(std::size_t size, char fill) { return testing::elf_bytes(size, fill); }

    RangedServer ranged;
};

TEST_F(DownloadOverNetwork, ASlowSteadyDownloadLongerThanTheTimeoutIsStaged) {
    // About 1 MiB/s for 20 s, with the 8-second timeout of the application.
    const std::string content = package_of(20 << 20, 's');
    ranged.plan({{{"file", ranged.file("p", content)}, {"rate", 1 << 20}}});
    publish_ranged(content, ranged.url());
    EXPECT_EQ(call("download_update"), kReady);
    expect_staged(content);
}

TEST_F(DownloadOverNetwork, ADroppedConnectionResumesWhereItBroke) {
    const std::string content = package_of(4 << 20, 'd');
    const auto file = ranged.file("p", content);
    // Both validators: the ETag is the one sent back.
    const nlohmann::json answer = {{"file", file}, {"etag", "\"r1\""}, {"last_modified", "Mon, 01 Dec 2025 10:00:00 GMT"}};
    nlohmann::json first = answer;
    first["drop_at"] = content.size() / 2;
    ranged.plan({first, answer});
    publish_ranged(content, ranged.url());

    EXPECT_EQ(call("download_update"), kReady);
    expect_staged(content);
    const auto sent = ranged.sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["range"], "bytes=" + std::to_string(content.size() / 2) + "-");
    EXPECT_EQ(sent[1]["if_range"], "\"r1\"");
    EXPECT_EQ(sent[1]["status"], 206);
    expect_each_byte_sent_once(sent, content.size());
}

TEST_F(DownloadOverNetwork, WithoutAnETagTheLastModifiedTimeGuardsTheRange) {
    const std::string content = package_of(1 << 20, 'l');
    const nlohmann::json answer = {{"file", ranged.file("p", content)}, {"last_modified", "Mon, 01 Dec 2025 10:00:00 GMT"}};
    nlohmann::json first = answer;
    first["drop_at"] = 300000;
    nlohmann::json second = answer;
    second["drop_at"] = 700000;
    ranged.plan({first, second, answer});
    publish_ranged(content, ranged.url());

    EXPECT_EQ(call("download_update"), kReady);
    expect_staged(content);
    const auto sent = ranged.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2]["range"], "bytes=700000-");
    EXPECT_EQ(sent[2]["if_range"], "Mon, 01 Dec 2025 10:00:00 GMT");
    expect_each_byte_sent_once(sent, content.size());
}

TEST_F(DownloadOverNetwork, WhenTheBytesCannotContinueThePackageStartsAgain) {
    const std::string content = package_of(2 << 20, 'c');
    struct Case {
        const char* name;
        std::function<nlohmann::json(RangedServer&)> second;  // the answer to the request after the drop
    };
    const std::string other = package_of(2 << 20, 'x');
    const std::vector<Case> cases{
        {"a server without ranges",
         [&](RangedServer& r) { return nlohmann::json{{"file", r.file("p", content)}, {"ranges", false}}; }},
        // The package was replaced between the two requests: its new ETag no
        // longer matches If-Range, so the whole new package comes, and is
        // refused unless it is the signed one.
        {"a package changed between the requests",
         [&](RangedServer& r) { return nlohmann::json{{"file", r.file("p", content)}, {"etag", "\"r2\""}}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first answer is a different file under the first ETag: had its
        // bytes been kept, the package would not verify.
        RangedServer fresh;
        fresh.plan({{{"file", fresh.file("first", other)}, {"etag", "\"r1\""}, {"drop_at", 1 << 20}}, c.second(fresh)});
        service.reset();
        platform.emitted.clear();
        std::filesystem::remove_all(staging);
        publish_ranged(content, fresh.url());
        EXPECT_EQ(call("download_update"), kReady);
        expect_staged(content);
        const auto sent = fresh.sent();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[1]["status"], 200);
        EXPECT_EQ(sent[1]["first"], 0);
    }
}

TEST_F(DownloadOverNetwork, APartialAnswerThatDoesNotContinueWhereTheBytesEndIsRefused) {
    const std::string content = package_of(1 << 20, 'm');
    const nlohmann::json answer = {{"file", ranged.file("p", content)}, {"etag", "\"r1\""}};
    nlohmann::json first = answer;
    first["drop_at"] = 400000;
    nlohmann::json misplaced = answer;
    misplaced["misplace_range"] = 100;
    ranged.plan({first, misplaced});
    publish_ranged(content, ranged.url());
    EXPECT_EQ(call("download_update"), R"({"status":"failed"})");
    EXPECT_FALSE(std::filesystem::exists(staging / "package.bin"));
    EXPECT_EQ(ranged.sent().size(), 2u) << "no further request after a misplaced range";
}

TEST_F(DownloadOverNetwork, AStallOfNineSecondsEndsOffline) {
    const std::string content = package_of(1 << 20, 't');
    ranged.plan({{{"file", ranged.file("p", content)}, {"stall_at", 0}, {"stall_seconds", 9}}});
    publish_ranged(content, ranged.url());
    EXPECT_EQ(call("download_update"), R"({"status":"offline"})");
    EXPECT_FALSE(std::filesystem::exists(staging / "package.bin"));
    EXPECT_TRUE(phases().empty());
}

TEST_F(DownloadOverNetwork, ProgressIsReportedAtMostTenTimesASecond) {
    const std::string content = package_of(3 << 20, 'p');
    ranged.plan({{{"file", ranged.file("p", content)}, {"rate", 1 << 20}}});
    publish_ranged(content, ranged.url());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call("download_update"), kReady);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::vector<nlohmann::json> progress;
    for (const auto& event : platform.emitted_snapshot())
        if (event.event == "update-progress") progress.push_back(event.payload);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_LE(progress.size(), static_cast<std::size_t>(seconds * 10) + 2);
    std::uint64_t last = 0;
    for (const auto& p : progress) {
        EXPECT_EQ(p["version"], "0.3.0");
        EXPECT_EQ(p["total"], content.size());
        EXPECT_GE(p["received"].get<std::uint64_t>(), last);
        last = p["received"];
    }
    EXPECT_GT(last, content.size() / 2);
}

}  // namespace
}  // namespace korvel::update_flow
