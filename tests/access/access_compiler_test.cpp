// The build-time compiler of capabilities into the access table.
#include "access_compiler.h"

#include <gtest/gtest.h>

namespace korvel::access_tool {
namespace {

// Three permission sets mapping a permission name to the command keys it grants; every test
// compiles capabilities against these.
const Source kPermissions{"permissions.json", R"({
  "allow-check": ["check_for_update"],
  "events": ["event:listen", "event:emit"],
  "close-own-window": ["window:close"]
})"};

// Every capability source is named cap.json, so each expected error begins with that prefix.
Source capability(const std::string& text) { return {"cap.json", text}; }

TEST(AccessCompiler, MergesTheWindowsOfEveryCapabilityPerCommand) {
    const auto result = compile_access_table(
        kPermissions, {capability(R"({"name": "a", "windows": ["main"], "permissions": ["allow-check", "events"]})"),
                       capability(R"({"name": "b", "description": "", "windows": ["updates", "about"],
                                     "permissions": ["events", "close-own-window"]})")});
    ASSERT_EQ(result.error, "");
    // Each command's windows are the union across capabilities, written in sorted order, and
    // check_for_update stays main-only because only a names allow-check.
    const AccessMap expected = {
        {"check_for_update", {"main"}},
        {"event:listen", {"about", "main", "updates"}},
        {"event:emit", {"about", "main", "updates"}},
        {"window:close", {"about", "updates"}},
    };
    EXPECT_EQ(result.table, expected);
}

TEST(AccessCompiler, RejectsCapabilitiesThatCouldGrantMoreOrLessThanTheyRead) {
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"unknown permission", R"({"name": "a", "windows": ["main"], "permissions": ["allow-everything"]})",
         "cap.json: unknown permission \"allow-everything\""},
        {"wildcard label", R"({"name": "a", "windows": ["*"], "permissions": ["events"]})",
         "cap.json: \"*\" is not a plain window label"},
        {"misspelt member", R"({"name": "a", "windows": ["main"], "permission": ["events"]})",
         "cap.json: unknown member \"permission\""},
        {"no windows", R"({"name": "a", "windows": [], "permissions": ["events"]})",
         "cap.json: \"windows\" must be a non-empty list of names"},
        {"repeated permission", R"({"name": "a", "windows": ["main"], "permissions": ["events", "events"]})",
         "cap.json: \"permissions\" names \"events\" twice"},
        {"no name", R"({"windows": ["main"], "permissions": ["events"]})",
         "cap.json: \"name\" must be a non-empty string"},
        {"duplicate member", R"({"name": "a", "name": "b", "windows": ["main"], "permissions": ["events"]})",
         "cap.json: duplicate field `name`"},
    };
    // Each case must produce exactly its message and an empty table, so a rejected capability
    // never contributes a partial grant.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = compile_access_table(kPermissions, {capability(c.text)});
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(result.table.empty());
    }
}

TEST(AccessCompiler, RejectsBadPermissionSetsAndRepeatedCapabilities) {
    // A command key containing a space is refused, with the error naming permissions.json rather
    // than a capability.
    const Source bad_key{"permissions.json", R"({"odd": ["window:set size"]})"};
    EXPECT_EQ(compile_access_table(bad_key, {}).error, "permissions.json: \"window:set size\" is not a command key");

    const auto cap = capability(R"({"name": "a", "windows": ["main"], "permissions": ["events"]})");
    // Passing the same capability twice is refused by its name, and an empty capability list is
    // itself an error.
    EXPECT_EQ(compile_access_table(kPermissions, {cap, cap}).error, "cap.json: capability \"a\" is defined twice");
    EXPECT_EQ(compile_access_table(kPermissions, {}).error, "no capabilities given");
}

}  // namespace
}  // namespace korvel::access_tool
