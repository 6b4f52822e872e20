// Opening the auxiliary windows: how they are made, and what is refused.
#include "app/child_windows.h"

#include "fakes/fake_platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace korvel::app {
namespace {

using testing::FakePlatform;

// Each spec runs against its own platform, which holds only a "main" window, so the new window's
// description and request log come from this one call alone.
TEST(ChildWindows, AreFixedSizeHiddenCentredChildrenOfTheWorkspaceWithoutTheMenu) {
    struct Expected {
        const ChildWindowSpec& spec;
        const char* label;
        const char* page;
        const char* title;
        double width, height;
    };
    // Both specs give the same numbers for size, minimum and maximum, for example 480 by 360 for
    // updates, so the window cannot be resized in either direction.
    for (const Expected& e : {Expected{updates_window_spec(), "updates", "updates.html", "Check for Updates", 480, 360},
                              Expected{about_window_spec(), "about", "about.html", "About", 420, 240}}) {
        SCOPED_TRACE(e.label);
        FakePlatform platform;
        platform.add_window("main");
        // An empty optional means success; any error comes back as text.
        ASSERT_EQ(open_or_focus_window(platform, e.spec), std::nullopt);

        auto window = platform.window(e.label);
        ASSERT_TRUE(window);
        const auto& d = window->description;
        EXPECT_EQ(d.page, e.page);
        EXPECT_EQ(d.title, e.title);
        EXPECT_EQ(d.size.width, e.width);
        EXPECT_EQ(d.size.height, e.height);
        // Asserted rather than expected because both optionals are dereferenced just below.
        ASSERT_TRUE(d.min_size && d.max_size);
        EXPECT_EQ(d.min_size->width, e.width);
        EXPECT_EQ(d.min_size->height, e.height);
        EXPECT_EQ(d.max_size->width, e.width);
        EXPECT_EQ(d.max_size->height, e.height);
        EXPECT_FALSE(d.resizable);
        EXPECT_FALSE(d.maximizable);
        EXPECT_FALSE(d.minimizable);
        EXPECT_TRUE(d.closable);
        EXPECT_TRUE(d.focused);
        // The description asks for a hidden window, yet the window ends up visible, so showing
        // must come from the later "show" request and not from creation.
        EXPECT_FALSE(d.visible);
        EXPECT_TRUE(d.centered);
        EXPECT_EQ(d.owner, "main");
        EXPECT_TRUE(d.empty_menu);
        // Created hidden, then centred once more and brought forward.
        EXPECT_EQ(window->requests, (std::vector<std::string>{"center", "unminimize", "show", "focus"}));
        EXPECT_TRUE(window->visible);
    }
}

// Opening is refused both when no "main" window exists and when it exists but is closed; neither
// attempt may create anything.
TEST(ChildWindows, NothingIsCreatedWithoutTheWorkspaceWindow) {
    FakePlatform platform;
    EXPECT_NE(open_or_focus_window(platform, about_window_spec()), std::nullopt);
    platform.add_window("main")->closed = true;
    EXPECT_NE(open_or_focus_window(platform, about_window_spec()), std::nullopt);
    EXPECT_TRUE(platform.created.empty());
}

// An error from the platform's creation step must come back as a non-empty result, not be
// swallowed.
TEST(ChildWindows, AFailedCreationIsReported) {
    FakePlatform platform;
    platform.add_window("main");
    platform.fail_window_creation = true;
    EXPECT_NE(open_or_focus_window(platform, updates_window_spec()), std::nullopt);
}

// Every case already has live "main" and "about" windows, so validation must happen before any
// lookup or bring-forward step touches them. The infinity case matters because infinity passes a
// plain greater-than-zero test, so sizes must also be checked as finite.
TEST(ChildWindows, InvalidSpecsAreRefusedWithoutTouchingAnyWindow) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<const char*, ChildWindowSpec>> cases = {
        {"empty label", {"", "about.html", "About", 420, 240}},
        {"the workspace label", {"main", "index.html", "Main", 420, 240}},
        {"empty page", {"about", "", "About", 420, 240}},
        {"empty title", {"about", "about.html", "", 420, 240}},
        {"zero width", {"about", "about.html", "About", 0, 240}},
        {"negative height", {"about", "about.html", "About", 420, -1}},
        {"NaN width", {"about", "about.html", "About", nan, 240}},
        {"infinite height", {"about", "about.html", "About", 420, inf}},
    };
    for (const auto& [what, spec] : cases) {
        SCOPED_TRACE(what);
        FakePlatform platform;
        auto main = platform.add_window("main");
        auto about = platform.add_window("about");
        // Every kind of invalid spec gets the same error text.
        EXPECT_EQ(open_or_focus_window(platform, spec), "child window spec");
        EXPECT_TRUE(platform.created.empty());
        EXPECT_TRUE(main->requests.empty());
        EXPECT_TRUE(about->requests.empty());
    }
}

TEST(ChildWindows, BringForwardAsksInOrderAndCarriesOnPastRefusals) {
    // Each override still records its request through the base class, then reports failure.
    struct RefusingWindow : testing::FakeWindow {
        using FakeWindow::FakeWindow;
        bool unminimize() override {
            FakeWindow::unminimize();
            return false;
        }
        bool show() override {
            FakeWindow::show();
            return false;
        }
    };
    RefusingWindow window(platform::WindowDescription{});
    bring_forward(window);
    // bring_forward must still ask for focus after two refusals, and in this order. It never asks
    // for centring, which only happens for a newly created window.
    EXPECT_EQ(window.requests, (std::vector<std::string>{"unminimize", "show", "focus"}));
}

}  // namespace
}  // namespace korvel::app
