// Common ground of the tests that talk to the local HTTPS update server: the
// test authority trusted through SSL_CERT_FILE, no proxy from the environment,
// and short ways to run a check.
#pragma once

#include "support/update_server.h"
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvel::updater {

// URLs from their texts; throws the URL parser's error.
inline std::vector<Url> parse_urls(const std::vector<std::string>& texts) {
    std::vector<Url> urls;
    for (const auto& text : texts) urls.push_back(value_or_throw(Url::parse(text)));
    return urls;
}

class UpdateServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SSL_CERT_FILE", testing::TestCertificates::shared().ca_file().c_str(), 1);
        unsetenv("SSL_CERT_DIR");
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            unsetenv(name);
    }

    static UpdaterSettings settings() {
        UpdaterSettings s;
        s.pubkey = "PUBKEY";
        return s;
    }

    // Runs one check of `endpoints` from the running version `current`.
    std::optional<UpdateOffer> check(const std::vector<std::string>& endpoints, const std::string& current = "1.0.0",
                                     UpdaterOverrides overrides = {}, const UpdaterSettings& s = settings()) {
        overrides.endpoints = parse_urls(endpoints);
        if (!overrides.executable_path) overrides.executable_path = "/opt/korvel/Korvel.AppImage";
        const auto built = Updater::build(s, SemVer::parse(current).value(), std::move(overrides));
        if (!built) throw UpdaterError(built.failure());
        const auto checked = built->check();
        if (!checked) throw UpdaterError(checked.failure());
        return *checked;
    }

    // The check's error message ("no error" when it did not fail); its class
    // goes to last_class.
    std::string check_error(const std::vector<std::string>& endpoints, const std::string& current = "1.0.0",
                            UpdaterOverrides overrides = {}, const UpdaterSettings& s = settings()) {
        try {
            check(endpoints, current, std::move(overrides), s);
        } catch (const UpdaterError& e) {
            last_class = e.failure_class();
            return e.what();
        }
        return "no error";
    }

    // A manifest in the static shape with entries for the given platform keys.
    static nlohmann::json static_manifest(const std::string& version, const std::vector<std::string>& keys) {
        nlohmann::json platforms = nlohmann::json::object();
        for (const auto& key : keys)
            platforms[key] = {{"url", "https://dl.example/" + key + ".bin"}, {"signature", "SIG-" + key}};
        return {{"version", version}, {"notes", "Notes of " + version}, {"pub_date", "2025-03-01T12:00:00Z"},
                {"platforms", platforms}};
    }

    static nlohmann::json serve(const nlohmann::json& manifest) { return {{"body", manifest.dump()}}; }

    testing::UpdateServer server;
    FailureClass last_class = FailureClass::Other;
};

}  // namespace korvel::updater
