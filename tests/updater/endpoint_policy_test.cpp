#include "updater/endpoint_policy.h"

#include <gtest/gtest.h>

namespace korvel::updater {
namespace {

// Whether a caller's list holding `text` is asked under settings that do or
// do not allow insecure transport.
bool asked_from_caller(const std::string& text, bool insecure_allowed) {
    auto given = given_endpoints({text});
    if (!given) return false;
    UpdaterSettings settings;
    settings.dangerous_insecure_transport_protocol = insecure_allowed;
    const auto asked = endpoints_to_ask(settings, std::move(*given));
    return asked && *asked == std::vector<Url>{*Url::parse(text)};
}

// One URL, each source it may come from: the settings file and the build
// never go below https, whatever the compiled-in section allows; a caller's
// list follows that section.
TEST(EndpointPolicy, EachSourceHasItsRule) {
    struct Case {
        const char* text;
        bool build;
        bool settings_file;
        bool caller_strict;
        bool caller_insecure_allowed;
    };
    for (const auto& c : std::vector<Case>{
             {"https://updates.example.org/latest.json", true, true, true, true},
             {"HTTPS://updates.example.org/latest.json", true, true, true, true},
             {"http://updates.example.org/latest.json", false, false, false, true},
             {"http://127.0.0.1:8080/latest.json", false, false, false, true},
             {"ftp://updates.example.org/latest.json", false, false, false, true},
             {"latest.json", false, false, false, false},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_build_endpoint(c.text), c.build);
        EXPECT_EQ(settings_file_endpoints(std::vector<std::string>{c.text}).has_value(), c.settings_file);
        EXPECT_EQ(asked_from_caller(c.text, false), c.caller_strict);
        EXPECT_EQ(asked_from_caller(c.text, true), c.caller_insecure_allowed);
    }
}

}  // namespace
}  // namespace korvel::updater
