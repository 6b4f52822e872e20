// The application menu: its items, and what choosing each one does.
#include "app/menu.h"

#include "fakes/fake_platform.h"

#include <gtest/gtest.h>


namespace korvel::app {
namespace {

using testing::FakePlatform;

// Compares only ids, labels, item counts and separator flags, position by position. It stops at
// the first difference, so menus with the same items in a different order do not match.
bool same_menu(const std::vector<platform::Submenu>& a, const std::vector<platform::Submenu>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].label != b[i].label || a[i].items.size() != b[i].items.size()) return false;
        for (std::size_t j = 0; j < a[i].items.size(); ++j) {
            const auto &x = a[i].items[j], &y = b[i].items[j];
            if (x.id != y.id || x.label != y.label || x.separator != y.separator) return false;
        }
    }
    return true;
}

TEST(ApplicationMenu, InstallsFileAndHelpExactlyAndRoutesTheirItems) {
    FakePlatform platform;
    ASSERT_EQ(install_application_menu(platform), std::nullopt);

    // A separator is an item with an empty id and label and the flag set; same_menu compares it
    // like any other item.
    const platform::MenuItem separator{"", "", true};
    const std::vector<platform::Submenu> expected = {
        {"file",
         "File",
         {{"open-korvel", "Open Korvel from Folder\xE2\x80\xA6"},
          {"import-korvel", "Import Korvel\xE2\x80\xA6 (coming soon)"},
          {"open-recent", "Open Recent\xE2\x80\xA6 (coming soon)"},
          separator,
          {"exit", "Exit"}}},
        {"help", "Help", {{"check-for-updates", "Check for Updates\xE2\x80\xA6"}, separator, {"about", "About"}}},
    };
    EXPECT_TRUE(same_menu(platform.menu, expected));

    // Asserted first so that a missing handler fails the test instead of being called.
    ASSERT_TRUE(platform.menu_handler);
    platform.menu_handler("exit");
    // Choosing "exit" asks the platform to exit exactly once, with code 0.
    EXPECT_EQ(platform.exit_codes, std::vector<int>{0});
}

// The platform's error text is returned unchanged.
TEST(ApplicationMenu, HandsBackThePlatformsError) {
    FakePlatform platform;
    platform.menu_error = "no menu bar";
    EXPECT_EQ(install_application_menu(platform), "no menu bar");
}

// Every routing test starts with a "main" window, so child windows have an owner to attach to.
class MenuRouting : public ::testing::Test {
protected:
    void SetUp() override { main = platform.add_window("main"); }

    // Returns event names in emission order and checks that every event was sent without a
    // payload.
    std::vector<std::string> emitted_events() {
        std::vector<std::string> names;
        for (const auto& e : platform.emitted_snapshot()) {
            EXPECT_TRUE(e.payload.is_null()) << e.event;
            names.push_back(e.event);
        }
        return names;
    }

    FakePlatform platform;
    std::shared_ptr<testing::FakeWindow> main;
};

TEST_F(MenuRouting, AboutTwiceOpensOneWindowAndBringsItForward) {
    route_menu_event(platform, "about");
    auto about = platform.window("about");
    ASSERT_TRUE(about);
    // Cleared so that only the requests caused by the second choice are checked.
    about->requests.clear();

    route_menu_event(platform, "about");
    EXPECT_EQ(platform.created, std::vector<std::string>{"about"});
    // The second choice reuses the window: no second creation and no "center", only the
    // bring-forward sequence.
    EXPECT_EQ(about->requests, (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_TRUE(emitted_events().empty());
}

// A closed window is not reused: a new object replaces it and goes through the full creation
// sequence, starting with "center".
TEST_F(MenuRouting, AClosedWindowIsOpenedAfresh) {
    route_menu_event(platform, "about");
    auto first = platform.window("about");
    first->closed = true;

    route_menu_event(platform, "about");
    auto second = platform.window("about");
    EXPECT_NE(first, second);
    EXPECT_EQ(platform.created, (std::vector<std::string>{"about", "about"}));
    EXPECT_EQ(second->requests, (std::vector<std::string>{"center", "unminimize", "show", "focus"}));
    EXPECT_TRUE(second->visible);
}

TEST_F(MenuRouting, CheckForUpdatesRestoresAMinimizedWindowAndAsksForOneCheck) {
    route_menu_event(platform, "check-for-updates");
    auto updates = platform.window("updates");
    ASSERT_TRUE(updates);
    updates->minimized = true;
    updates->requests.clear();

    // Choosing the item again restores the minimized window, and each choice emits its own check
    // request, so two choices give two events.
    route_menu_event(platform, "check-for-updates");
    EXPECT_FALSE(updates->minimized);
    EXPECT_EQ(updates->requests, (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_EQ(platform.created, std::vector<std::string>{"updates"});
    EXPECT_EQ(emitted_events(), (std::vector<std::string>{"update-manual-check", "update-manual-check"}));
}

// The first choice fails at creation; the second fails because "main" is closed. The check event
// is emitted both times, so it does not depend on the window opening.
TEST_F(MenuRouting, CheckForUpdatesAsksForACheckEvenWhenTheWindowCannotOpen) {
    platform.fail_window_creation = true;
    route_menu_event(platform, "check-for-updates");
    main->closed = true;
    platform.fail_window_creation = false;
    route_menu_event(platform, "check-for-updates");

    EXPECT_TRUE(platform.created.empty());
    EXPECT_EQ(emitted_events(), (std::vector<std::string>{"update-manual-check", "update-manual-check"}));
}

TEST_F(MenuRouting, DocumentItemsEachAnnounceComingSoonOnceAndOpenNothing) {
    for (const char* id : {"open-korvel", "import-korvel", "open-recent"}) {
        SCOPED_TRACE(id);
        // Cleared on each pass so that each id is shown to produce exactly one "menu-soon".
        platform.emitted.clear();
        route_menu_event(platform, id);
        EXPECT_EQ(emitted_events(), std::vector<std::string>{"menu-soon"});
    }
    EXPECT_TRUE(platform.created.empty());
    EXPECT_TRUE(main->requests.empty());
}

TEST_F(MenuRouting, SubmenusAndUnknownIdsDoNothing) {
    // Matching is exact: case changes, a trailing space, underscores for dashes, and the submenu
    // ids themselves all trigger nothing.
    for (const char* id : {"file", "help", "", "Exit", "ABOUT", "about ", "check_for_updates", "quit"})
        route_menu_event(platform, id);
    EXPECT_TRUE(platform.emitted.empty());
    EXPECT_TRUE(platform.exit_codes.empty());
    EXPECT_TRUE(platform.created.empty());
    EXPECT_TRUE(main->requests.empty());
}

TEST_F(MenuRouting, ExitEndsWithCodeZeroWhileAuxiliaryWindowsAreOpen) {
    route_menu_event(platform, "about");
    route_menu_event(platform, "check-for-updates");
    route_menu_event(platform, "exit");
    // Open child windows do not block or change the exit: exactly one code 0 is recorded.
    EXPECT_EQ(platform.exit_codes, std::vector<int>{0});
}

}  // namespace
}  // namespace korvel::app
