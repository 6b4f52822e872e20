#include "app/placement.h"
#include "fakes/fake_platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using korvel::platform::MonitorRect;
using korvel::testing::FakePlatform;
namespace fs = std::filesystem;

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("korvel-placement-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        main = platform.add_window("main");
    }
    void TearDown() override { fs::remove_all(dir); }

    void save(const std::string& text) { std::ofstream(dir / ".window-state.json") << text; }

    fs::path dir;
    FakePlatform platform;
    std::shared_ptr<korvel::testing::FakeWindow> main;
};

const MonitorRect kFullHd{0, 0, 1920, 1080, 1.0};

std::string entry(const std::string& members) { return R"({"main": {)" + members + "}}"; }

const std::string kGood = R"("width": 1000, "height": 700, "x": 100, "y": 50, "prev_x": 10, "prev_y": 20, "maximized": false)";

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
        EXPECT_EQ(std::count(window->requests.begin(), window->requests.end(), "set_position"), 0);
    }
}

TEST_F(PlacementTest, SavedGeometryOnAMonitorIsApplied) {
    main->monitor = kFullHd;
    platform.monitor_list = {kFullHd};
    save(entry(kGood));
    korvel::app::place_main_window(platform, dir);
    EXPECT_EQ(main->requests, (std::vector<std::string>{"set_position", "set_size", "show"}));
    EXPECT_EQ(main->position.x, 100);
    EXPECT_EQ(main->position.y, 50);
    EXPECT_EQ(main->size.width, 1000u);
    EXPECT_EQ(main->size.height, 700u);
}

TEST_F(PlacementTest, MaximizedEntryMovesToThePreviousPositionThenMaximizes) {
    main->monitor = kFullHd;
    platform.monitor_list = {kFullHd};
    save(entry(R"("width": 1000, "height": 700, "x": 0, "y": 0, "prev_x": 300, "prev_y": 120, "maximized": true)"));
    korvel::app::place_main_window(platform, dir);
    EXPECT_EQ(main->requests, (std::vector<std::string>{"set_position", "set_size", "maximize", "show"}));
    EXPECT_EQ(main->position.x, 300);
    EXPECT_EQ(main->position.y, 120);
}

TEST_F(PlacementTest, OffScreenEntryFallsBackToCentring) {
    const MonitorRect small{0, 0, 1366, 768, 1.0};
    main->monitor = small;
    platform.monitor_list = {small};
    save(entry(R"("width": 800, "height": 600, "x": 5000, "y": 10, "prev_x": 0, "prev_y": 0, "maximized": false)"));
    korvel::app::place_main_window(platform, dir);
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

    const auto good = korvel::app::read_saved_placement_file(
        R"({"about": 5, "main": {"width": 4294967295, "height": 0, "x": -2147483648, "y": 2147483647,
            "prev_x": 0, "prev_y": 0, "maximized": true, "visible": "ignored"}})");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->width, 4294967295u);
    EXPECT_EQ(good->x, -2147483648);
    EXPECT_TRUE(good->maximized);
}

TEST_F(PlacementTest, FailuresNeverKeepTheWindowHidden) {
    platform.monitors_fail = true;
    main->queries_fail = true;
    save("{ broken");
    korvel::app::place_main_window(platform, dir);
    EXPECT_EQ(main->requests, (std::vector<std::string>{"show"}));
}

// The geometry file is read before the first window shows: a FIFO there must
// not hold the start up, and a link is not followed.
TEST_F(PlacementTest, OnlyARegularGeometryFileIsRead) {
    main->monitor = kFullHd;
    platform.monitor_list = {kFullHd};
    std::ofstream(dir / "elsewhere.json") << entry(kGood);
    const fs::path file = dir / ".window-state.json";
    for (const char* kind : {"fifo", "link"}) {
        SCOPED_TRACE(kind);
        fs::remove(file);
        main->requests.clear();
        if (kind == std::string("fifo")) {
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        } else {
            fs::create_symlink(dir / "elsewhere.json", file);
        }
        auto pending = std::async(std::launch::async, [&] { korvel::app::place_main_window(platform, dir); });
        if (pending.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
            ADD_FAILURE() << "placement waited for a writer of the geometry file";
            const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
            pending.wait();
            if (writer >= 0) ::close(writer);
        }
        EXPECT_EQ(main->requests, (std::vector<std::string>{"show"}));
    }
}

}  // namespace
