// The update commands against servers that misbehave: every failure ends in
// the command's documented status, memory stays bounded, the offer is gone
// afterwards and nothing is left in the staging directory.
#include "fault_injection/fault_fixture.h"

#include <functional>

namespace korvel::fault {
namespace {

using testing::read_file;

class NetworkFaults : public update_flow::UpdateServiceTest {
protected:
    void SetUp() override {
        UpdateServiceTest::SetUp();
        setenv("SSL_CERT_FILE", FaultCertificates::shared().ca_file().c_str(), 1);
        package_file = root.write("package.bin", kPackage);
    }

    // Publishes release 0.3.0 whose package lives at `package_url`.
    void publish_at(const std::string& package_url) {
        signature = key_->sign(kPackage, "timestamp:1700000000\tfile:Korvel.AppImage\tversion:0.3.0");
        nlohmann::json manifest = {
            {"version", "0.3.0"},
            {"notes", "Better things"},
            {"platforms", {{"linux-x86_64-appimage", {{"url", package_url}, {"signature", signature}}}}}};
        manifest_file = root.write("latest.json", manifest.dump());
    }

    std::string file_query(const std::filesystem::path& file) { return "path=" + file.string(); }

    // A fresh service whose only endpoint is `manifest_url`.
    void start_with(const std::string& manifest_url, std::chrono::milliseconds timeout) {
        service.reset();
        platform.emitted.clear();
        auto settings = settings_for({manifest_url});
        settings.request_timeout = timeout;
        settings.updater.download_pacing.resume_pauses.assign(4, std::chrono::milliseconds(50));
        start(settings);
    }

    void expect_nothing_staged_and_app_unchanged() {
        EXPECT_FALSE(std::filesystem::exists(staging)) << "the staging directory remained";
        EXPECT_EQ(read_file(app), kOldApp);
        EXPECT_EQ(platform.restarts, 0);
    }

    std::filesystem::path package_file, manifest_file;
    MisbehavingServer good{FaultCertificates::shared().trusted()};
    MisbehavingServer expired{FaultCertificates::shared().expired()};
    MisbehavingServer wrong_host{FaultCertificates::shared().wrong_host()};
};

struct Fault {
    const char* name;
    std::function<std::string()> url;  // where the misbehaving answer comes from
    std::chrono::milliseconds timeout;
    const char* reply;
    std::uint64_t memory_limit;  // growth of the memory peak during the command
};

constexpr std::uint64_t kFiveGiB = 5ull << 30;
// The download buffer never holds more than the 512 MiB package limit; while
// it grows without a known length, the previous block is alive for a moment.
constexpr std::uint64_t kUnannouncedLimit = 512 * kMiB + 256 * kMiB + 64 * kMiB;
constexpr std::uint64_t kSmall = 64 * kMiB;

TEST_F(NetworkFaults, PackageDownloadFailuresEndInTheirStatus) {
    const auto size = std::to_string(kPackage.size());
    const auto file = [&] { return file_query(package_file); };
    const std::vector<Fault> faults{
        {"connection dropped mid-body", [&] { return good.url("/drop?" + file() + "&after=40000"); },
         std::chrono::seconds(8), R"({"status":"failed"})", kSmall},
        {"stalls after the headers", [&] { return good.url("/stall?" + file()); }, std::chrono::milliseconds(1500),
         R"({"status":"offline"})", kSmall},
        {"5 GiB announced", [&] { return good.url("/stream?bytes=" + std::to_string(kFiveGiB)); },
         std::chrono::seconds(120), R"({"status":"failed"})", kSmall},
        {"5 GiB without a length", [&] { return good.url("/stream?announce=0&bytes=" + std::to_string(kFiveGiB)); },
         std::chrono::seconds(120), R"({"status":"failed"})", kUnannouncedLimit},
        {"redirects in a loop", [&] { return good.url("/loop"); }, std::chrono::seconds(8), R"({"status":"failed"})",
         kSmall},
        {"Content-Length beyond the body", [&] { return good.url("/file?" + file() + "&length=" + size + "0"); },
         std::chrono::seconds(8), R"({"status":"failed"})", kSmall},
        {"expired certificate", [&] { return expired.url("/file?" + file()); }, std::chrono::seconds(8),
         R"({"status":"failed"})", kSmall},
        {"certificate for another host", [&] { return wrong_host.url("/file?" + file()); }, std::chrono::seconds(8),
         R"({"status":"failed"})", kSmall},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        publish_at(fault.url());
        start_with(good.url("/file?" + file_query(manifest_file)), fault.timeout);
        ASSERT_EQ(check(), kAvailable);

        ASSERT_TRUE(reset_memory_peak());
        const std::uint64_t before = memory_now_bytes();
        EXPECT_EQ(call("download_update"), fault.reply);
        const std::uint64_t growth = memory_peak_growth(before);
        EXPECT_LT(growth, fault.memory_limit) << "peak grew by " << growth / kMiB << " MiB";
        EXPECT_TRUE(phases().empty());
        expect_nothing_staged_and_app_unchanged();
        EXPECT_EQ(call("download_update"), R"({"status":"failed"})") << "the offer is gone";
    }
}

TEST_F(NetworkFaults, ATruncatingContentLengthIsRejectedBySignature) {
    publish_at(good.url("/file?" + file_query(package_file) + "&length=" + std::to_string(kPackage.size() - 1000)));
    start_with(good.url("/file?" + file_query(manifest_file)), std::chrono::seconds(8));
    ASSERT_EQ(check(), kAvailable);
    EXPECT_EQ(call("download_update"), R"({"status":"rejected"})");
    EXPECT_EQ(phases(), std::vector<std::string>{kRejectedPhase});
    expect_nothing_staged_and_app_unchanged();
}

// A server that drips far below the stall rule (at most 1 KiB in any window
// of the timeout) is given up on like one that sends nothing, however long it
// could keep a request going; its resumptions end likewise.
TEST_F(NetworkFaults, ADripFarBelowTheStallRuleEndsAsOffline) {
    publish_at(good.url("/drip?" + file_query(package_file) + "&every=0.2"));
    start_with(good.url("/file?" + file_query(manifest_file)), std::chrono::milliseconds(1500));
    ASSERT_EQ(check(), kAvailable);
    EXPECT_EQ(call("download_update"), R"({"status":"offline"})");
    expect_nothing_staged_and_app_unchanged();
}

// The cap bounds the whole download, its resumptions included, not each
// request: a drip that the stall rule lets through (a window longer than the
// cap) ends with the first request.
TEST_F(NetworkFaults, TheCapBoundsTheWholeDownload) {
    const auto log = root / "drip.log";
    publish_at(good.url("/drip?" + file_query(package_file) + "&every=0.2&log=" + log.string()));
    service.reset();
    auto settings = settings_for({good.url("/file?" + file_query(manifest_file))});
    settings.request_timeout = std::chrono::seconds(8);
    settings.updater.download_pacing.resume_pauses.assign(4, std::chrono::milliseconds(50));
    settings.updater.download_pacing.whole_download_cap = std::chrono::seconds(2);
    start(settings);
    ASSERT_EQ(check(), kAvailable);
    EXPECT_EQ(call("download_update"), R"({"status":"offline"})");
    EXPECT_EQ(read_file(log), "whole\n") << "asked again after the cap";
    expect_nothing_staged_and_app_unchanged();
}

// A chunked body that lost only its last, empty chunk holds every byte: the
// signature accepts it, and the package is staged.
TEST_F(NetworkFaults, AChunkedBodyCutJustBeforeItsEndIsKept) {
    publish_at(good.url("/chunked?" + file_query(package_file)));
    start_with(good.url("/file?" + file_query(manifest_file)), std::chrono::seconds(8));
    ASSERT_EQ(check(), kAvailable);
    EXPECT_EQ(call("download_update"), R"({"status":"ready","version":"0.3.0","notes":"Better things"})");
    EXPECT_EQ(read_file(staging / "package.bin"), kPackage);
}

TEST_F(NetworkFaults, ManifestRequestFailuresEndInTheirStatus) {
    publish_at(good.url("/file?" + file_query(package_file)));
    const auto manifest = [&] { return file_query(manifest_file); };
    const std::vector<Fault> faults{
        {"connection dropped mid-body", [&] { return good.url("/drop?" + manifest() + "&after=20"); },
         std::chrono::seconds(8), R"({"status":"unavailable"})", kSmall},
        {"stalls after the headers", [&] { return good.url("/stall?" + manifest()); }, std::chrono::milliseconds(1500),
         R"({"status":"offline"})", kSmall},
        {"5 GiB announced", [&] { return good.url("/stream?bytes=" + std::to_string(kFiveGiB)); },
         std::chrono::seconds(60), R"({"status":"unavailable"})", kSmall},
        {"5 GiB without a length", [&] { return good.url("/stream?announce=0&bytes=" + std::to_string(kFiveGiB)); },
         std::chrono::seconds(60), R"({"status":"unavailable"})", kSmall},
        {"redirects in a loop", [&] { return good.url("/loop"); }, std::chrono::seconds(8),
         R"({"status":"unavailable"})", kSmall},
        {"Content-Length beyond the body", [&] { return good.url("/file?" + manifest() + "&length=100000"); },
         std::chrono::seconds(8), R"({"status":"unavailable"})", kSmall},
        {"expired certificate", [&] { return expired.url("/file?" + manifest()); }, std::chrono::seconds(8),
         R"({"status":"unavailable"})", kSmall},
        {"certificate for another host", [&] { return wrong_host.url("/file?" + manifest()); },
         std::chrono::seconds(8), R"({"status":"unavailable"})", kSmall},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        start_with(fault.url(), fault.timeout);
        ASSERT_TRUE(reset_memory_peak());
        const std::uint64_t before = memory_now_bytes();
        EXPECT_EQ(check(), fault.reply);
        EXPECT_LT(memory_peak_growth(before), fault.memory_limit);
        EXPECT_FALSE(service->state().look().offered);
        EXPECT_EQ(call("download_update"), R"({"status":"failed"})");
        expect_nothing_staged_and_app_unchanged();
    }
}

}  // namespace
}  // namespace korvel::fault
