// Which CA bundle the update requests trust, on hosts of different families.
#include "updater/trust_store.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace korvel::updater {
namespace {

// Puts a CA bundle at each of `places` under `root` and returns the root's path.
std::string with_bundles(const testing::ScratchDir& root, const std::vector<std::string>& places) {
    // Each place is an absolute path. substr(1) drops the leading '/' so the bundle lands under
    // root instead of the real filesystem root. Parent folders are made first because write
    // targets nested folders that may not exist yet.
    for (const auto& place : places) {
        std::filesystem::create_directories((root.path() / place.substr(1)).parent_path());
        root.write(place.substr(1), "-----BEGIN CERTIFICATE-----\n");
    }
    return root.path().string();
}

// SetUp saves and unsets SSL_CERT_FILE and SSL_CERT_DIR so the host's environment cannot steer
// find_trust_store. TearDown sets the saved values again.
class TrustStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"SSL_CERT_FILE", "SSL_CERT_DIR"}) {
            if (const char* value = std::getenv(name)) saved.emplace_back(name, value);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
    }
    testing::ScratchDir root;
    std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(TrustStoreTest, TakesTheFirstBundleThatExistsWhereAFamilyKeepsIt) {
    struct Case {
        std::vector<std::string> present;
        std::string chosen;
    };
    // The first five cases show each family's path found on its own. The last shows ca-bundle.crt
    // is preferred over cert.pem when both exist.
    for (const auto& c : std::vector<Case>{
             {{"/etc/ssl/certs/ca-certificates.crt"}, "/etc/ssl/certs/ca-certificates.crt"},
             {{"/etc/pki/tls/certs/ca-bundle.crt"}, "/etc/pki/tls/certs/ca-bundle.crt"},
             {{"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"}, "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem"},
             {{"/etc/ssl/ca-bundle.pem"}, "/etc/ssl/ca-bundle.pem"},
             {{"/etc/ssl/cert.pem"}, "/etc/ssl/cert.pem"},
             {{"/etc/ssl/cert.pem", "/etc/pki/tls/certs/ca-bundle.crt"}, "/etc/pki/tls/certs/ca-bundle.crt"},
         }) {
        testing::ScratchDir fresh;
        const std::string at = with_bundles(fresh, c.present);
        const TrustStore store = find_trust_store(at);
        // The chosen file is the root passed in, followed by the system path, and no directory is
        // set when a file is found.
        EXPECT_EQ(store.file, at + c.chosen) << c.chosen;
        EXPECT_FALSE(store.dir);
    }
}

TEST_F(TrustStoreTest, AFolderNamedLikeABundleIsNoBundle) {
    // A folder sits at ca-certificates.crt. The search skips it and continues to cert.pem instead
    // of returning the folder.
    std::filesystem::create_directories(root.path() / "etc/ssl/certs/ca-certificates.crt");
    const std::string at = with_bundles(root, {"/etc/ssl/cert.pem"});
    EXPECT_EQ(find_trust_store(at).file, at + "/etc/ssl/cert.pem");
}

TEST_F(TrustStoreTest, TheEnvironmentWinsOverTheSystemsBundles) {
    const std::string at = with_bundles(root, {"/etc/ssl/certs/ca-certificates.crt"});
    setenv("SSL_CERT_DIR", "/opt/certs", 1);
    // SSL_CERT_DIR alone yields that directory and no file, even though a system bundle exists
    // under root.
    EXPECT_EQ(find_trust_store(at).dir, "/opt/certs");
    EXPECT_FALSE(find_trust_store(at).file);
    setenv("SSL_CERT_FILE", "/opt/ca.pem", 1);
    EXPECT_EQ(find_trust_store(at).file, "/opt/ca.pem");
    // Set but empty counts as not set.
    setenv("SSL_CERT_FILE", "", 1);
    setenv("SSL_CERT_DIR", "", 1);
    // With both variables set to empty texts, the search falls back to the bundle under root.
    EXPECT_EQ(find_trust_store(at).file, at + "/etc/ssl/certs/ca-certificates.crt");
}

TEST_F(TrustStoreTest, NoBundleAnywhereIsSaidInPlainWords) {
    const TrustStore store = find_trust_store(root.path().string());
    EXPECT_FALSE(store.file);
    EXPECT_FALSE(store.dir);
    const std::string message = no_trust_store_message();
    // The message must name every path that system_ca_bundles lists, so a user can see where a
    // bundle was looked for.
    for (const auto& place : system_ca_bundles()) EXPECT_NE(message.find(place), std::string::npos) << place;
    EXPECT_NE(message.find("no trusted certificates"), std::string::npos);
}

}  // namespace
}  // namespace korvel::updater
