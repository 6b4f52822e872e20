// download_update of an AppImage whose control file is published beside it:
// the package is assembled from the installed application file and the
// blocks that changed, fetched with byte ranges, and staged only when it is
// the signed package; whatever goes wrong on the way, the whole package is
// downloaded once instead.
#include "network/ranged_server.h"
#include "support/release_series.h"
#include "update_flow/service_fixture.h"

#include <sys/resource.h>

#include <fstream>

namespace korvel::update_flow {
namespace {

using testing::first_release;
using testing::incompressible_bytes;
using testing::next_release;
using testing::read_file;
using testing::write_control_file;

constexpr std::size_t kSize = 6 << 20;

// The control file zsyncmake writes for `package`, in the server's folder.
std::string control_for(RangedServer& server, const std::string& package, const std::string& name = "control") {
    return write_control_file(server.file(name, package), "Korvel.AppImage").string();
}

class DeltaDownload : public UpdateServiceTest {
protected:
    static void SetUpTestSuite() {
        UpdateServiceTest::SetUpTestSuite();
        v1_ = new std::string(first_release(kSize, 1));
        v2_ = new std::string(next_release(*v1_, 2));
        v3_ = new std::string(next_release(*v2_, 3));
    }
    static void TearDownTestSuite() {
        delete v1_, delete v2_, delete v3_;
        UpdateServiceTest::TearDownTestSuite();
    }

    // The application file holds `installed`; 0.3.0 with the package
    // `package` is offered from `server`, which answers package requests with
    // `answer` (the package file is added) and the control file request with
    // `control` (a file; none when empty).
    void offer(RangedServer& server, const std::string& installed, const std::string& package,
               nlohmann::json answer = nlohmann::json::object(), const std::string& control = "") {
        testing::write_file(app, installed, 0755);
        answer["file"] = server.file("package", package).string();
        server.plan(nlohmann::json::array({answer}), control);
        signature = key_->sign(package, "timestamp:1700000000\tfile:Korvel.AppImage\tversion:0.3.0");
        nlohmann::json manifest = {
            {"version", "0.3.0"},
            {"notes", "Better things"},
            {"platforms", {{"linux-x86_64-appimage", {{"url", server.url()}, {"signature", signature}}}}}};
        this->server.route(kManifestPath, {{"body", manifest.dump()}});
        start(settings_for({this->server.url(kManifestPath)}));
        ASSERT_EQ(check(), kAvailable);
    }

    void expect_staged(const std::string& content) {
        EXPECT_EQ(read_file(staging / "package.bin"), content);
        EXPECT_EQ(phases(), std::vector<std::string>{kReadyPhase});
    }

    // Every byte the server sent: the control file and the bodies of the
    // package requests.
    static std::uint64_t bytes_sent(const RangedServer& server) {
        std::uint64_t total = 0;
        for (const auto& entry : server.control_sent()) total += entry["wire"].get<std::uint64_t>();
        for (const auto& entry : server.sent()) total += entry["wire"].get<std::uint64_t>();
        return total;
    }

    std::vector<nlohmann::json> progress() {
        std::vector<nlohmann::json> seen;
        for (const auto& event : platform.emitted_snapshot())
            if (event.event == "update-progress") seen.push_back(event.payload);
        return seen;
    }

    static inline std::string* v1_ = nullptr;
    static inline std::string* v2_ = nullptr;
    static inline std::string* v3_ = nullptr;
};

TEST_F(DeltaDownload, AVersionOnlyChangeDownloadsOnlyTheChangedBlocks) {
    // Servers that answer several ranges at once, and those that answer only
    // the first range of such a request.
    for (const char* several : {"multipart", "first"}) {
        SCOPED_TRACE(several);
        RangedServer ranged;
        service.reset();
        platform.emitted.clear();
        std::filesystem::remove_all(staging);
        offer(ranged, *v1_, *v2_, {{"several", several}}, control_for(ranged, *v2_));

        EXPECT_EQ(call("download_update"), kReady);
        expect_staged(*v2_);
        const auto sent = ranged.sent();
        ASSERT_FALSE(sent.empty());
        for (const auto& entry : sent) EXPECT_EQ(entry["status"], 206) << entry.dump();
        EXPECT_LE(bytes_sent(ranged), kSize / 10);

        // Progress counts the changed blocks against their total.
        const auto reports = progress();
        ASSERT_FALSE(reports.empty());
        const std::uint64_t total = reports.back()["total"];
        EXPECT_LT(total, kSize / 10);
        EXPECT_GT(total, 100u * 1024);
        for (const auto& report : reports) EXPECT_EQ(report["total"], total);
    }
}

TEST_F(DeltaDownload, AServerThatRefusesSeveralRangesAtOnceIsAskedForOneAtATime) {
    RangedServer ranged;
    offer(ranged, *v1_, *v2_, {{"several", "whole"}}, control_for(ranged, *v2_));
    EXPECT_EQ(call("download_update"), kReady);
    expect_staged(*v2_);
    const auto sent = ranged.sent();
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0]["status"], 200) << "several ranges, answered with the whole package, which is not read";
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["status"], 206) << sent[i].dump();
        EXPECT_EQ(sent[i]["range"].get<std::string>().find(','), std::string::npos) << sent[i].dump();
    }
}

TEST_F(DeltaDownload, AReleaseTwoVersionsApartToo) {
    RangedServer ranged;
    offer(ranged, *v1_, *v3_, {}, control_for(ranged, *v3_));
    EXPECT_EQ(call("download_update"), kReady);
    expect_staged(*v3_);
    EXPECT_LE(bytes_sent(ranged), kSize / 10);
    for (const auto& entry : ranged.sent()) EXPECT_EQ(entry["status"], 206) << entry.dump();
}

TEST_F(DeltaDownload, EveryFailureEndsWithTheWholePackageDownloadedOnce) {
    struct Case {
        const char* name;
        nlohmann::json answer;
        // The control file served, written into the server's folder; none
        // when it returns an empty text.
        std::function<std::string(RangedServer&)> control;
        bool remove_app = false;
    };
    const auto own = [](RangedServer& r) { return control_for(r, *v2_); };
    const auto edited = [](std::function<void(std::string&)> edit) {
        return [edit](RangedServer& r) {
            std::string text = read_file(control_for(r, *v2_));
            edit(text);
            return r.file("edited.zsync", text).string();
        };
    };
    const std::vector<Case> cases{
        {"no control file", {}, [](RangedServer&) { return std::string(); }},
        {"a control file that is not one", {}, [](RangedServer& r) {
             return r.file("junk.zsync", "<html>Not here</html>").string(); }},
        {"a server that ignores byte ranges", {{"ranges", false}}, own},
        {"a server that sends more than the ranges asked for", {{"excess", 1 << 20}}, own},
        {"a control file whose SHA-1 is not the package's", {}, edited([](std::string& text) {
             const auto at = text.find("SHA-1: ") + 7;
             text[at] = text[at] == '0' ? '1' : '0';
         })},
        {"a control file of a package of another length", {}, [](RangedServer& r) {
             return control_for(r, *v2_ + "longer", "longer"); }},
        {"checksums of bytes that are nowhere", {}, [](RangedServer& r) {
             return control_for(r, incompressible_bytes(v2_->size(), 99), "other"); }},
        // Two blocks of the installed file where the package has others: the
        // assembled bytes are what the control file names, and the signature
        // refuses them.
        {"assembled bytes the signature refuses", {}, [](RangedServer& r) {
             std::string forged = *v2_;
             forged.replace(40 * 2048, 2 * 2048, v1_->substr(700 * 2048, 2 * 2048));
             return control_for(r, forged, "forged"); }},
        {"no installed application file", {}, own, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RangedServer ranged;
        service.reset();
        platform.emitted.clear();
        std::filesystem::remove_all(staging);
        offer(ranged, *v1_, *v2_, c.answer, c.control(ranged));
        if (c.remove_app) std::filesystem::remove(app);

        EXPECT_EQ(call("download_update"), kReady);
        expect_staged(*v2_);
        const auto sent = ranged.sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back()["range"], nullptr) << "the whole package, asked for without a range";
        EXPECT_EQ(sent.back()["sent"], v2_->size());
        int whole = 0;
        for (const auto& entry : sent) whole += entry["range"].is_null();
        EXPECT_EQ(whole, 1);
        EXPECT_LE(ranged.control_sent().size(), 1u);
    }
}

TEST_F(DeltaDownload, AControlFileClaimingAHugePackageDoesNotGrowMemory) {
    // 512 MiB of zero blocks, every one of which the installed file (zeros)
    // seems to hold: without the server's word on the package's length the
    // assembly would take 512 MiB.
    RangedServer ranged;
    std::string zeros(4 << 20, '\0');
    zeros.replace(0, 4, "\x7f" "ELF");
    std::string control = read_file(write_control_file(ranged.file("zeros", std::string(1 << 20, '\0')), "x"));
    const auto header_end = control.find("\n\n") + 2;
    const std::string record = control.substr(header_end, (control.size() - header_end) / ((1 << 20) / 2048));
    std::string huge = control.substr(0, header_end);
    const std::size_t blocks = (512u << 20) / 2048;
    huge.replace(huge.find("Length: "), huge.find('\n', huge.find("Length: ")) - huge.find("Length: "),
                 "Length: " + std::to_string(512u << 20));
    for (std::size_t i = 0; i < blocks; ++i) huge += record;
    ASSERT_LT(huge.size(), 8u << 20);
    offer(ranged, zeros, *v2_, {}, ranged.file("huge.zsync", huge).string());

    EXPECT_EQ(call("download_update"), kReady);
    expect_staged(*v2_);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 200 * 1024) << "peak resident KiB";
}

}  // namespace
}  // namespace korvel::update_flow
