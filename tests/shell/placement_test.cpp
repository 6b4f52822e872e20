/*
 * Tests how the main window is placed at start-up: place_main_window takes the text of the saved
 * placement file (or none), reads its "main" entry, applies that entry's position, size and
 * maximized state when it lies on a monitor, and otherwise applies the small-screen rule alone.
 * The fake platform records every request made to a window in order, so most tests compare those
 * lists. lies_on_a_monitor and read_saved_placement_file are also tested on their own for edge
 * cases, overflow and malformed input.
 */
#include "app/placement.h"
#include "fakes/fake_platform.h"
#include "support/fifo.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using korvel::platform::MonitorRect;
using korvel::testing::FakePlatform;

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override { main = platform.add_window("main"); }

    FakePlatform platform;
    std::shared_ptr<korvel::testing::FakeWindow> main;
};

// x, y, width, height and scale factor of a 1920 x 1080 monitor.
const MonitorRect kFullHd{0, 0, 1920, 1080, 1.0};

// Wraps members into a file with a single "main" entry, as the placement reader expects.
std::string entry(const std::string& members) { return R"({"main": {)" + members + "}}"; }

const std::string kGood = R"("width": 1000, "height": 700, "x": 100, "y": 50, "prev_x": 10, "prev_y": 20, "maximized": false)";

// With no saved file, the window is maximized only on a small monitor, measured in logical pixels:
// 2560 x 1600 at scale 2 is 1280 x 800 and stays unmaximized, while 2560 x 1598 gives 1280 x 799
// and is maximized.
TEST_F(PlacementTest, FirstRunFollowsTheSmallScreenRule) {
    struct Case {
        MonitorRect monitor;
        bool maximized;
    };
    const Case cases[] = {
        {kFullHd, false},
        {{0, 0, 1366, 768, 1.0}, true},
        {{0, 0, 2560, 1600, 2.0}, false},  // logical 1280 x 800 is not small
        {{0, 0, 2560, 1598, 2.0}, true},
        {{0, 0, 1280, 800, 0.0}, false},   // a useless scale factor leaves the size as it is
    };
    for (const auto& c : cases) {
        FakePlatform p;
        auto window = p.add_window("main");
        window->monitor = c.monitor;
        p.monitor_list = {c.monitor};
        korvel::app::place_main_window(p, std::nullopt);
        EXPECT_EQ(window->maximized, c.maximized) << c.monitor.width << "x" << c.monitor.height;
        EXPECT_TRUE(window->visible);
        // A first run never moves the window itself.
        EXPECT_EQ(std::count(window->requests.begin(), window->requests.end(), "set_position"), 0);
    }
}

TEST_F(PlacementTest, SavedGeometryOnAMonitorIsApplied) {
    main->monitor = kFullHd;
    platform.monitor_list = {kFullHd};
    korvel::app::place_main_window(platform, entry(kGood));
    // Position, then size, then show; no maximize request, since the entry has maximized false.
    EXPECT_EQ(main->requests, (std::vector<std::string>{"set_position", "set_size", "show"}));
    EXPECT_EQ(main->position.x, 100);
    EXPECT_EQ(main->position.y, 50);
    EXPECT_EQ(main->size.width, 1000u);
    EXPECT_EQ(main->size.height, 700u);
}

// A maximized entry is moved to prev_x and prev_y, not its saved x and y, before the size is set
// and it is maximized.
TEST_F(PlacementTest, MaximizedEntryMovesToThePreviousPositionThenMaximizes) {
    main->monitor = kFullHd;
    platform.monitor_list = {kFullHd};
    korvel::app::place_main_window(
        platform, entry(R"("width": 1000, "height": 700, "x": 0, "y": 0, "prev_x": 300, "prev_y": 120, "maximized": true)"));
    EXPECT_EQ(main->requests, (std::vector<std::string>{"set_position", "set_size", "maximize", "show"}));
    EXPECT_EQ(main->position.x, 300);
    EXPECT_EQ(main->position.y, 120);
}

// x = 5000 lies beyond the 1366-wide monitor, so the entry is dropped; the small monitor still
// gets maximized.
TEST_F(PlacementTest, OffScreenEntryFallsBackToCentring) {
    const MonitorRect small{0, 0, 1366, 768, 1.0};
    main->monitor = small;
    platform.monitor_list = {small};
    korvel::app::place_main_window(
        platform, entry(R"("width": 800, "height": 600, "x": 5000, "y": 10, "prev_x": 0, "prev_y": 0, "maximized": false)"));
    EXPECT_EQ(main->requests, (std::vector<std::string>{"maximize", "show"}));  // small-screen rule only
}

TEST_F(PlacementTest, AnyCornerOnAMonitorIsEnough) {
    korvel::app::SavedPlacement p;
    p.width = 400;
    p.height = 300;
    // Only the bottom-right corner (0, 0) touches the monitor.
    p.x = -400;
    p.y = -300;
    EXPECT_TRUE(korvel::app::lies_on_a_monitor(p, {kFullHd}));
    // The right and bottom edges themselves are outside.
    p.x = 1920;
    p.y = 0;
    EXPECT_FALSE(korvel::app::lies_on_a_monitor(p, {kFullHd}));
    // A second monitor to the right.
    EXPECT_TRUE(korvel::app::lies_on_a_monitor(p, {kFullHd, {1920, 0, 1280, 1024, 1.0}}));
    // Huge values do not overflow.
    p.x = 2147483647;
    p.width = 4294967295u;
    EXPECT_FALSE(korvel::app::lies_on_a_monitor(p, {kFullHd}));
}

// Each text must give no placement: a negative width, x past the 32-bit signed range, a y written
// as 10.0, a string for maximized, width past the unsigned 32-bit range, a missing prev_y, a
// duplicate key, no "main" entry, text that is not JSON, an empty text and an array.
TEST(SavedPlacementReading, MalformedEntriesAreNoPlacement) {
    const std::string bad[] = {
        entry(R"("width": -1, "height": 700, "x": 100, "y": 50, "prev_x": 10, "prev_y": 20, "maximized": false)"),
        entry(R"("width": 1000, "height": 700, "x": 2147483648, "y": 50, "prev_x": 10, "prev_y": 20, "maximized": false)"),
        entry(R"("width": 1000, "height": 700, "x": 100, "y": 10.0, "prev_x": 10, "prev_y": 20, "maximized": false)"),
        entry(R"("width": 1000, "height": 700, "x": 100, "y": 50, "prev_x": 10, "prev_y": 20, "maximized": "false")"),
        entry(R"("width": 4294967296, "height": 700, "x": 100, "y": 50, "prev_x": 10, "prev_y": 20, "maximized": false)"),
        entry(R"("width": 1000, "height": 700, "x": 100, "y": 50, "prev_x": 10, "maximized": false)"),
        entry(R"("width": 1000, "height": 700, "x": 100, "y": 50, "prev_x": 10, "prev_y": 20, "prev_y": 20, "maximized": false)"),
        R"({"other": {}})",
        "not json",
        "",
        R"([1, 2])",
    };
    for (const auto& text : bad) EXPECT_FALSE(korvel::app::read_saved_placement_file(text)) << text;

    // The range limits are accepted (width 4294967295, height 0, x at the 32-bit minimum, y at the
    // maximum), and other entries and unknown members are ignored.
    const auto good = korvel::app::read_saved_placement_file(
        R"({"about": 5, "main": {"width": 4294967295, "height": 0, "x": -2147483648, "y": 2147483647,
            "prev_x": 0, "prev_y": 0, "maximized": true, "visible": "ignored"}})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->width, 4294967295u);
    EXPECT_EQ(good->x, -2147483648);
    EXPECT_TRUE(good->maximized);
}

// Failing monitor and window queries plus unreadable JSON still lead to a show request and nothing
// else.
TEST_F(PlacementTest, FailuresNeverKeepTheWindowHidden) {
    platform.monitors_fail = true;
    main->queries_fail = true;
    korvel::app::place_main_window(platform, "{ broken");
    EXPECT_EQ(main->requests, (std::vector<std::string>{"show"}));
}

}  // namespace
