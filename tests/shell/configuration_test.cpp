/*
 * Checks the built-in application configuration against fixed values: the product identity, the
 * start window, the updater settings, the Content-Security-Policy header of each page, the
 * embedded pages and the location of the configuration directory. The hash test computes SHA-256
 * with libsodium on its own, takes the inline script and style texts out of each embedded page,
 * and looks for each hash in the header that content_security_policy_header gives that page.
 * content_security_policy_text is also run directly on a small hand-made policy and page rows, to
 * pin down how a page's sources join its directives.
 */
#include "config/application_config.h"
#include "config/config_dir.h"
#include "config/content_security_policy.h"
#include "config/embedded_assets.h"
#include "json/strict_json.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <regex>
#include <vector>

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
    // At four bytes per pixel, 4096 bytes of RGBA are 1024 pixels.
    EXPECT_EQ(korvel::config::window_icon_rgba().size(), 4096u);
}

TEST(Configuration, UpdaterSectionCarriesAnHttpsEndpointAndTheKey) {
    // The updater section is kept as JSON text and must pass the strict reader.
    const auto read = korvel::json::read_strict(application_config().updater_settings_json);
    ASSERT_TRUE(read) << read.error;
    const auto& updater = *read.value;
    ASSERT_TRUE(updater["endpoints"].is_array());
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    EXPECT_EQ(updater["endpoints"][0].get<std::string>().rfind("https://", 0), 0u);
    EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
    EXPECT_EQ(updater["windows"]["installMode"], "passive");
}

// The three pages built into the application, used by the hash test.
const char* const kPages[] = {"/index.html", "/updates.html", "/about.html"};

// The value of `directive` in a policy header, or nothing.
std::optional<std::string> directive_of(const std::string& policy, const std::string& directive) {
    // The pattern accepts the directive only at the very start of the header or right after "; ",
    // and group 2 takes its sources up to the next semicolon: for "default-src 'self'; script-src
    // 'self' 'sha256-X'" and "script-src" the result is "'self' 'sha256-X'".
    std::smatch match;
    if (!std::regex_search(policy, match, std::regex("(^|; )" + directive + " ([^;]*)"))) return std::nullopt;
    return match[2].str();
}

// The policy's source expression for an inline element with this text: the
// base64 of its SHA-256, computed here independently of the page build.
std::string hash_source(const std::string& text) {
    // libsodium must be initialised before it is used; if that fails, the result is an empty
    // string.
    if (sodium_init() < 0) return "";
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    // The size macro includes the terminating NUL; a 32-byte digest encodes to 44 characters with
    // one trailing "=", which is the form that the policy test's pattern [A-Za-z0-9+/]{43}=
    // expects.
    char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + base64 + "'";
}

// The texts of the inline <script> (without src) or <style> elements of a
// document, as the page build writes them (lower-case tags, no comments).
std::vector<std::string> inline_texts(const std::string& html, const std::string& tag) {
    std::vector<std::string> texts;
    const std::string open = "<" + tag, close = "</" + tag + ">";
    // Each new search starts one past the last match, so the next "<tag" found lies beyond this
    // one.
    for (auto at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
        const auto open_end = html.find('>', at);
        const auto end = html.find(close, open_end);
        // A tag with no ">" or no closing tag after it ends the scan.
        if (open_end == std::string::npos || end == std::string::npos) break;
        // The text between the tag name and ">", which is empty for a bare <script> or <style>.
        const std::string attributes = html.substr(at + open.size(), open_end - at - open.size());
        if (!attributes.empty() && attributes[0] != ' ') continue;  // another element, such as <scripts>
        // Elements with a src attribute load a file and are not hashed; the text is everything
        // between ">" and the closing tag, so "<style>a{}</style>" gives "a{}".
        if (attributes.find("src=") == std::string::npos) texts.push_back(html.substr(open_end + 1, end - open_end - 1));
    }
    return texts;
}

// For the three pages, a missing asset and an unknown page alike, object-src and base-uri are
// fixed, and script-src and style-src may add nothing but hashes to 'self'.
TEST(Configuration, PolicyAllowsOnlyTheApplicationsOwnScriptsAndStyles) {
    for (const char* path : {"/index.html", "/updates.html", "/about.html", "/assets/missing.js", "/elsewhere.html"}) {
        const auto policy = korvel::config::content_security_policy_header(path);
        EXPECT_EQ(directive_of(policy, "object-src"), "'none'") << path;
        EXPECT_EQ(directive_of(policy, "base-uri"), "'self'") << path;
        for (const char* directive : {"script-src", "style-src"}) {
            const auto sources = directive_of(policy, directive);
            ASSERT_TRUE(sources) << path << " " << directive;
            // 'self' and nothing but hashes beside it.
            EXPECT_TRUE(std::regex_match(*sources, std::regex("'self'( 'sha256-[A-Za-z0-9+/]{43}=')*")))
                << path << " " << directive << ": " << *sources;
        }
        // Any source keyword that contains "unsafe" fails this check.
        EXPECT_EQ(policy.find("unsafe"), std::string::npos) << path;
    }
    // A file that is not a page gets the configured policy as it is.
    EXPECT_EQ(directive_of(korvel::config::content_security_policy_header("/elsewhere.html"), "script-src"), "'self'");
}

// Each page must carry exactly one inline script and one inline style, and the hash of each must
// appear in the matching directive of that page's header.
TEST(Configuration, EachPageListsTheHashOfEveryInlineScriptAndStyleItCarries) {
    for (const char* page : kPages) {
        const auto html = korvel::config::find_asset(page);
        ASSERT_TRUE(html) << page;
        const auto policy = korvel::config::content_security_policy_header(page);
        for (const auto& [tag, directive] : {std::pair{"script", "script-src"}, std::pair{"style", "style-src"}}) {
            const auto texts = inline_texts(*html, tag);
            // The colour-scheme script and the stylesheet come with the document.
            EXPECT_EQ(texts.size(), 1u) << page << " " << tag;
            // value_or("") turns a missing directive into a failed search for each hash, not a
            // throw.
            const auto sources = directive_of(policy, directive).value_or("");
            for (const auto& text : texts)
                EXPECT_NE(sources.find(hash_source(text)), std::string::npos)
                    << page << ": the " << tag << " \"" << text.substr(0, 60) << "\" is not in " << directive;
        }
        // Style attributes would need 'unsafe-hashes'; the pages have none.
        EXPECT_EQ(html->find(" style="), std::string::npos) << page;
    }
}

// Builds a header from a map policy plus page rows; the expected texts list the directives in name
// order and join them with "; ".
TEST(ContentSecurityPolicy, AddsAPagesSourcesToTheirDirectivesOnlyForThatPage) {
    const std::map<std::string, std::string> policy = {
        {"default-src", "'self'"}, {"script-src", "'self'"}, {"object-src", "'none'"}};
    // Each row names a page path, a directive and the sources that page adds to it.
    const korvel::config::PagePolicySources rows[] = {
        {"/a.html", "script-src", "'sha256-A' 'sha256-B'"},
        {"/a.html", "style-src", "'sha256-C'"},
        {"/b.html", "script-src", "'sha256-D'"},
    };
    // Only /a.html and /b.html get their rows; "/a.html/" and "a.html" match none, so the path is
    // compared exactly.
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        // style-src is not configured: it starts from default-src, as the engine would fall back to it.
        {"/a.html", "default-src 'self'; object-src 'none'; script-src 'self' 'sha256-A' 'sha256-B'; style-src 'self' 'sha256-C'"},
        {"/b.html", "default-src 'self'; object-src 'none'; script-src 'self' 'sha256-D'"},
        {"/c.html", "default-src 'self'; object-src 'none'; script-src 'self'"},
        {"/a.html/", "default-src 'self'; object-src 'none'; script-src 'self'"},
        {"a.html", "default-src 'self'; object-src 'none'; script-src 'self'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(korvel::config::content_security_policy_text(policy, rows, c.path), c.expected) << c.path;

    // Without script-src and default-src nothing restricts inline scripts: a
    // directive made of the hashes alone would refuse the page's own files.
    EXPECT_EQ(korvel::config::content_security_policy_text({{"object-src", "'none'"}}, rows, "/b.html"),
              "object-src 'none'");
}

// Pages are found only by their exact absolute path; the misses cover an empty path, the root, no
// leading slash, other case, a trailing slash, a ".." step and a directory.
TEST(EmbeddedAssets, PagesAreFoundByExactPath) {
    // The workspace document carries its first view; the others start empty.
    const std::pair<const char*, const char*> pages[] = {{"/index.html", "<div id=\"app\"><main class=\"shell\">"},
                                                         {"/updates.html", "<div id=\"app\"></div>"},
                                                         {"/about.html", "<div id=\"app\"></div>"}};
    for (const auto& [page, app] : pages) {
        const auto html = korvel::config::find_asset(page);
        ASSERT_TRUE(html) << page;
        EXPECT_NE(html->find(app), std::string::npos) << page;
    }
    for (const char* missing : {"", "/", "index.html", "/INDEX.HTML", "/index.html/", "/../index.html", "/assets/"})
        EXPECT_FALSE(korvel::config::find_asset(missing)) << missing;
}

// An absolute XDG_CONFIG_HOME gives XDG_CONFIG_HOME/identifier; a relative one is ignored in
// favour of HOME/.config/identifier.
TEST(ConfigurationDirectory, FollowsXdgConfigHomeOnlyWhenAbsolute) {
    const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
    // Copied, because the pointer from getenv may not stay valid once setenv changes the variable.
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
