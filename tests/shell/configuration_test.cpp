#include "config/application_config.h"
#include "config/config_dir.h"
#include "config/embedded_assets.h"
#include "json/strict_json.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using korvel::config::application_config;

TEST(Configuration, IdentityAndStartWindow) {
    const auto& c = application_config();
    EXPECT_EQ(c.product_name, "Korvel Workspace");
    EXPECT_EQ(c.version, "0.2.0");
    EXPECT_EQ(c.identifier, "app.korvelworkspace");
    const auto& w = c.start_window;
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.page, "index.html");
    EXPECT_EQ(w.title, "Korvel Workspace");
    EXPECT_EQ(w.size.width, 1280);
    EXPECT_EQ(w.size.height, 800);
    ASSERT_TRUE(w.min_size);
    EXPECT_EQ(w.min_size->width, 1024);
    EXPECT_EQ(w.min_size->height, 640);
    EXPECT_FALSE(w.max_size);
    EXPECT_FALSE(w.visible);
    EXPECT_TRUE(w.centered);
    EXPECT_EQ(korvel::config::window_icon_rgba().size(), 4096u);
}

TEST(Configuration, UpdaterSectionCarriesAnHttpsEndpointAndTheKey) {
    const auto read = korvel::json::read_strict(application_config().updater_settings_json);
    ASSERT_TRUE(read) << read.error;
    const auto& updater = *read.value;
    ASSERT_TRUE(updater["endpoints"].is_array());
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    EXPECT_EQ(updater["endpoints"][0].get<std::string>().rfind("https://", 0), 0u);
    EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
    EXPECT_EQ(updater["windows"]["installMode"], "passive");
}

TEST(Configuration, PolicyAllowsOnlyTheApplicationsOwnScripts) {
    const auto policy = korvel::config::content_security_policy_header();
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
}

TEST(EmbeddedAssets, PagesAreFoundByExactPath) {
    // The workspace document carries its first view; the others start empty.
    const std::pair<const char*, const char*> pages[] = {{"/index.html", "<div id=\"app\"><main class=\"shell\">"},
                                                         {"/updates.html", "<div id=\"app\"></div>"},
                                                         {"/about.html", "<div id=\"app\"></div>"}};
    for (const auto& [page, app] : pages) {
        const auto html = korvel::config::find_asset(page);
        ASSERT_TRUE(html) << page;
        EXPECT_NE(html->find(app), std::string::npos) << page;
        EXPECT_EQ(html->find("<script>"), std::string::npos) << "no inline script in " << page;
    }
    for (const char* missing : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/../index.html", "/assets/"})
        EXPECT_FALSE(korvel::config::find_asset(missing)) << missing;
}

TEST(ConfigurationDirectory, FollowsXdgConfigHomeOnlyWhenAbsolute) {
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string restore = saved_xdg ? saved_xdg : "";
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(korvel::config::application_config_dir(), std::filesystem::path("/tmp/xdg/app.korvelworkspace"));
    ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
    EXPECT_EQ(korvel::config::application_config_dir(), std::filesystem::path("/home/someone/.config/app.korvelworkspace"));
    if (saved_xdg) ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
