// The compiled access table: which page may call which command.
#include "config/access/access_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace korvel::access {
namespace {

// One expected row: a command key and whether each of the windows "main", "updates" and "about"
// may call it.
struct Grant {
    std::string command;
    bool main, updates, about;
};

// Every command the pages can reach, with the windows that may call it.
const std::vector<Grant> kGrants = {
    {"check_for_update", true, true, false},
    {"download_update", true, true, false},
    {"install_update", true, true, false},
    {"confirm_start", true, true, false},
    {"dismiss_rollback_notice", true, true, false},
    {"retry_failed_update", true, true, false},
    {"event:listen", true, true, false},
    {"event:unlisten", true, true, false},
    {"event:emit", true, true, false},
    {"event:emit_to", true, true, false},
    {"process:restart", true, true, false},
    {"window:close", false, true, true},
    {"read_update_settings", true, true, false},
    {"app:version", true, true, false},
    {"app:name", true, true, false},
};

// Checks both directions for every row, so an extra grant fails as surely as a missing one. For
// example, "window:close" must be refused for "main" but allowed for "updates" and "about".
TEST(AccessTable, GrantsEachCommandToExactlyItsWindows) {
    for (const auto& grant : kGrants) {
        SCOPED_TRACE(grant.command);
        EXPECT_EQ(is_allowed(grant.command, "main"), grant.main);
        EXPECT_EQ(is_allowed(grant.command, "updates"), grant.updates);
        EXPECT_EQ(is_allowed(grant.command, "about"), grant.about);
    }
}

// Compares sets of keys, so order does not matter. An entry in the table that no row names, or a
// row absent from the table, fails the test. Duplicate table entries collapse in the set and pass.
TEST(AccessTable, HoldsNoCommandBeyondThoseGranted) {
    std::set<std::string> expected;
    for (const auto& grant : kGrants) expected.insert(grant.command);
    std::set<std::string> actual;
    for (const auto& entry : access_table()) actual.insert(std::string(entry.command));
    EXPECT_EQ(actual, expected);
}

TEST(AccessTable, RefusesCommandsNobodyIsGranted) {
    // Window-changing commands, exiting, and the geometry component's own page
    // commands; near-misses of real keys must not slip through either.
    for (const char* command : {"window:set_size", "window:set_position", "window:maximize", "window:show",
                                "window:create", "process:exit", "window_state:save", "window_state:restore",
                                "", "check_for_update ", "CHECK_FOR_UPDATE", "event", "event:", ":close",
                                "close", "window:close:extra"}) {
        // The trace names the command in a failure, and the inner loop streams the window label.
        SCOPED_TRACE(command);
        for (const char* window : {"main", "updates", "about"}) EXPECT_FALSE(is_allowed(command, window)) << window;
    }
}

// A label must match exactly: case, a trailing space, a prefix, an extra suffix, "*" and joined
// labels are all refused. This holds even for commands granted to two windows.
TEST(AccessTable, WindowLabelsMatchOnlyThemselves) {
    for (const char* window : {"", "Main", "main ", "mai", "main2", "*", "settings", "about/updates"}) {
        SCOPED_TRACE(window);
        EXPECT_FALSE(is_allowed("check_for_update", window));
        EXPECT_FALSE(is_allowed("window:close", window));
    }
}

}  // namespace
}  // namespace korvel::access
