// Following the windows' events and what the save at exit writes.
#include "window_state/window_state_tracker.h"

#include "fakes/fake_platform.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace korvel::window_state {
namespace {

using platform::WindowEvent;
using Kind = WindowEvent::Kind;

// Fixture members are built in declaration order, so `dir` and `platform` already exist when
// `tracker` is constructed over them.
class WindowStateTrackerTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir.path() / ".window-state.json"; }

    // Parses what the last save wrote. On a parse failure it reports the file text and returns
    // empty records, so the following comparison fails instead of the test crashing.
    WindowRecords saved() const {
        auto records = parse_window_records(read_text(file()));
        EXPECT_TRUE(records) << read_text(file());
        return records.value_or(WindowRecords{});
    }

    // The window opens at the given normal geometry, as the window system reports it.
    std::shared_ptr<testing::FakeWindow> open(const std::string& label) {
        // The window is added to the platform before the Created event, so it already exists when
        // the tracker hears of it.
        auto window = platform.add_window(label);
        tracker.handle({Kind::Created, label, {}, {}});
        return window;
    }
    // The fake window is changed first and the event follows with the same values. Moved carries
    // the position in the fourth field; Resized carries the size in the third.
    void move(const std::string& label, int32_t x, int32_t y) {
        platform.window(label)->position = {x, y};
        tracker.handle({Kind::Moved, label, {}, {x, y}});
    }
    void resize(const std::string& label, uint32_t width, uint32_t height) {
        platform.window(label)->size = {width, height};
        tracker.handle({Kind::Resized, label, {width, height}, {}});
    }

    TempDir dir;
    testing::FakePlatform platform;
    WindowStateTracker tracker{platform, dir.path()};
};

// Fills only the six geometry fields. Every other member, such as `maximized`, keeps the default
// of WindowRecord.
WindowRecord normal(uint32_t width, uint32_t height, int32_t x, int32_t y, int32_t prev_x, int32_t prev_y) {
    WindowRecord r;
    r.width = width;
    r.height = height;
    r.x = x;
    r.y = y;
    r.prev_x = prev_x;
    r.prev_y = prev_y;
    return r;
}

// Here 320,140 is the last normal position. After the maximize, x and y follow the latest move
// (0,27), prev_x and prev_y hold 320,140, and the size stays 1280x800 rather than 1920x1050.
TEST_F(WindowStateTrackerTest, MaximizeThenQuitKeepsTheNormalSizeAndThePositionBeforeTheMaximize) {
    auto main = open("main");
    move("main", 300, 120);
    resize("main", 1280, 800);
    move("main", 320, 140);

    // The flag is set before the events, so the moves and the resize that follow happen against a
    // maximized window.
    main->maximized = true;
    move("main", 0, 0);
    resize("main", 1920, 1050);
    // The window manager may move a maximized window again (a panel appears):
    // that must not lose the last normal position.
    move("main", 0, 27);

    ASSERT_TRUE(tracker.save());
    WindowRecord expected = normal(1280, 800, 0, 27, 320, 140);
    expected.maximized = true;
    EXPECT_EQ(saved(), (WindowRecords{{"main", expected}}));
}

// While minimized, the move and the resize are not recorded. prev_x and prev_y stay 0 because no
// maximize happened.
TEST_F(WindowStateTrackerTest, MinimizedQuitKeepsTheGeometryFromBeforeMinimizing) {
    auto main = open("main");
    move("main", 100, 50);
    resize("main", 1000, 700);

    main->minimized = true;
    move("main", -32000, -32000);
    resize("main", 160, 28);

    ASSERT_TRUE(tracker.save());
    EXPECT_EQ(saved(), (WindowRecords{{"main", normal(1000, 700, 100, 50, 0, 0)}}));
}

// A zero width in an event and a zero height read at exit are both ignored, so 900x600 survives.
TEST_F(WindowStateTrackerTest, ZeroSizeNeverOverwritesTheStoredSize) {
    open("main");
    resize("main", 900, 600);
    resize("main", 0, 600);
    platform.window("main")->size = {900, 0};  // what the window reports at exit

    ASSERT_TRUE(tracker.save());
    EXPECT_EQ(saved().at("main").width, 900u);
    EXPECT_EQ(saved().at("main").height, 600u);
}

// The close request takes 44,36 from the window even though no event reported it. After Destroyed,
// the later move to 999,999 never reaches the file.
TEST_F(WindowStateTrackerTest, AClosedWindowIsWrittenAsItWasWhenItsCloseWasRequested) {
    auto main = open("main");
    move("main", 40, 30);
    resize("main", 1100, 720);
    main->position = {44, 36};  // no event for this one; the close reads it from the window
    tracker.handle({Kind::CloseRequested, "main", {}, {}});
    main->closed = true;
    tracker.handle({Kind::Destroyed, "main", {}, {}});
    move("main", 999, 999);  // a destroyed window is no longer followed

    ASSERT_TRUE(tracker.save());
    EXPECT_EQ(saved(), (WindowRecords{{"main", normal(1100, 720, 44, 36, 0, 0)}}));
}

// The loaded file holds "main" and "updates". With default settings the save keeps only "main",
// with its loaded values: "updates" is dropped and "about" is never added, even though both were
// opened, moved, resized and closed.
TEST_F(WindowStateTrackerTest, OnlyTheWorkspaceWindowIsEverWritten) {
    write_text(file(), format_window_records({{"main", normal(800, 600, 1, 2, 3, 4)},
                                              {"updates", normal(480, 360, 5, 6, 7, 8)}}));
    tracker.load();
    for (const char* label : {"updates", "about"}) {
        open(label);
        move(label, 10, 10);
        resize(label, 480, 360);
        tracker.handle({Kind::CloseRequested, label, {}, {}});
    }
    ASSERT_TRUE(tracker.save());
    EXPECT_EQ(saved(), (WindowRecords{{"main", normal(800, 600, 1, 2, 3, 4)}}));
}

// No Created event is sent here. The move and resize arrive before window_ready, so the record
// stays a default WindowRecord.
TEST_F(WindowStateTrackerTest, EventsBeforeTheWindowIsReadyAreNotFollowed) {
    EXPECT_EQ(tracker.load(), std::nullopt);  // no file yet
    auto main = platform.add_window("main");
    move("main", 500, 500);
    resize("main", 640, 480);
    tracker.window_ready("main");
    main->closed = true;  // so that the save writes the record as followed

    ASSERT_TRUE(tracker.save());
    EXPECT_EQ(saved(), (WindowRecords{{"main", WindowRecord{}}}));
}

// Removing a single member makes the whole stored record rejected. Yet load still returns the raw
// text, and dump(2) reproduces exactly the text that was written.
TEST_F(WindowStateTrackerTest, AFileMissingOneMemberIsIgnoredAsAWhole) {
    auto bad = nlohmann::json::parse(format_window_records({{"main", normal(800, 600, 1, 2, 3, 4)}}));
    bad["main"].erase("prev_y");
    write_text(file(), bad.dump(2));
    // The text still goes to the start window's placement, which has its own rules.
    EXPECT_EQ(tracker.load(), bad.dump(2));
    open("main")->closed = true;

    ASSERT_TRUE(tracker.save());
    EXPECT_EQ(saved(), (WindowRecords{{"main", WindowRecord{}}}));
}

// With queries failing, save returns false. The file keeps the previous text, and the directory
// holds one entry, so no extra file is left behind.
TEST_F(WindowStateTrackerTest, AFailingWindowQueryLeavesThePreviousFileAsItWas) {
    const std::string previous = format_window_records({{"main", normal(800, 600, 1, 2, 3, 4)}});
    write_text(file(), previous);
    tracker.load();
    auto main = open("main");
    move("main", 70, 80);
    main->queries_fail = true;

    EXPECT_FALSE(tracker.save());
    EXPECT_EQ(read_text(file()), previous);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A stored "main" record exists, yet opening "main" sends no requests to the window; compare the
// "notes" case below.
TEST_F(WindowStateTrackerTest, TheWorkspaceWindowIsNotPlacedByTheTracker) {
    write_text(file(), format_window_records({{"main", normal(800, 600, 1, 2, 3, 4)}}));
    tracker.load();
    auto main = open("main");
    EXPECT_TRUE(main->requests.empty());
}

// A window whose system reports a move while the request is still being made.
class EchoingWindow : public testing::FakeWindow {
public:
    // Keeps a reference to the tracker so it can call back into it.
    EchoingWindow(platform::WindowDescription d, WindowStateTracker& tracker)
        : FakeWindow(std::move(d)), tracker_(tracker) {}
    // The move is applied and then reported to the tracker at once, re-entering it while it is
    // still placing the window.
    bool set_position(platform::Position p) override {
        const bool ok = FakeWindow::set_position(p);
        tracker_.handle({Kind::Moved, label(), {}, p});
        return ok;
    }

private:
    WindowStateTracker& tracker_;
};

// "notes" is stored maximized at 0,0 with prev 10,20. Placement issues exactly three requests, in
// order, and lands on 10,20. The save still equals the stored record, so the echoed move to 10,20
// did not replace x,y.
TEST_F(WindowStateTrackerTest, OtherTrackedWindowsGetTheirStoredGeometryWithoutRecordingIt) {
    TrackerSettings settings;
    settings.tracked_labels = {"main", "notes"};
    WindowStateTracker notes_tracker(platform, dir.path(), settings);
    WindowRecord stored = normal(800, 600, 0, 0, 10, 20);
    stored.maximized = true;
    write_text(file(), format_window_records({{"notes", stored}}));
    notes_tracker.load();

    platform::WindowDescription description;
    description.label = "notes";
    auto notes = std::make_shared<EchoingWindow>(description, notes_tracker);
    // The window is inserted directly into the map, so the tracker finds the echoing subclass
    // rather than a plain fake.
    platform.windows["notes"] = notes;
    notes_tracker.window_ready("notes");
    notes_tracker.handle({Kind::Created, "notes", {}, {}});  // told twice: placed once

    EXPECT_EQ(notes->requests, (std::vector<std::string>{"set_position", "set_size", "maximize"}));
    EXPECT_EQ(notes->position.x, 10);
    EXPECT_EQ(notes->position.y, 20);
    ASSERT_TRUE(notes_tracker.save());
    EXPECT_EQ(saved(), (WindowRecords{{"notes", stored}}));
}

}  // namespace
}  // namespace korvel::window_state
