// Commands called while another runs wait for it and then see its result.
#include "update_flow/service_fixture.h"

namespace korvel::update_flow {
namespace {

using CommandQueue = UpdateServiceTest;

TEST_F(CommandQueue, CheckDuringADownloadRepliesReadyWithoutAskingTheServer) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    ASSERT_EQ(check(), kAvailable);

    auto download = invoke("download_update");
    auto check_meanwhile = invoke("check_for_update", {{"manual", true}});
    EXPECT_EQ(download->text(), kReady);
    EXPECT_EQ(check_meanwhile->text(), kReady);
    EXPECT_EQ(requests_to(kManifestPath), 1);
}

TEST_F(CommandQueue, TwoDownloadsMakeOneTransfer) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    ASSERT_EQ(check(), kAvailable);

    auto first = invoke("download_update");
    auto second = invoke("download_update");
    EXPECT_EQ(first->text(), kReady);
    EXPECT_EQ(second->text(), kReady);
    EXPECT_EQ(requests_to(kPackagePath), 1);
    EXPECT_EQ(phases(), std::vector<std::string>{kReadyPhase});
}

TEST_F(CommandQueue, InstallDuringADownloadInstallsWhatItStaged) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    ASSERT_EQ(check(), kAvailable);

    auto download = invoke("download_update");
    auto install = invoke("install_update");
    auto check_after = invoke("check_for_update", {{"manual", false}});
    EXPECT_EQ(download->text(), kReady);
    EXPECT_EQ(install->text(), R"({"status":"installed"})");
    EXPECT_EQ(check_after->text(), kAvailable) << "the install took the state, so the server is asked again";
    EXPECT_EQ(requests_to(kManifestPath), 2);
    EXPECT_EQ(testing::read_file(app), kPackage);
}

TEST_F(CommandQueue, FailedDownloadLetsAWaitingCheckAskAgain) {
    start();
    publish("0.3.0", kPackage, "0.3.0");
    ASSERT_EQ(check(), kAvailable);
    server.route(kPackagePath, {{"status", 404}});

    auto download = invoke("download_update");
    auto second_download = invoke("download_update");
    auto check_meanwhile = invoke("check_for_update", {{"manual", true}});
    EXPECT_EQ(download->text(), R"({"status":"offline"})");
    EXPECT_EQ(second_download->text(), R"({"status":"failed"})");
    EXPECT_EQ(check_meanwhile->text(), kAvailable);
    EXPECT_EQ(requests_to(kManifestPath), 2);
    EXPECT_EQ(requests_to(kPackagePath), 1);
}

}  // namespace
}  // namespace korvel::update_flow
