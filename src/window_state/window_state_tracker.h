// Remembers the size, position and maximized state of the application's
// windows while it runs and writes them to ".window-state.json" at exit.
//
// Use: construct it with the platform and the configuration directory, call
// load() once at start, pass every WindowEvent to handle() (a Created event
// counts as window_ready()), and call save() when the application exits, on
// the main thread, while the windows still answer queries.
#pragma once

#include "platform/platform.h"
#include "window_state/window_record.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace korvel::window_state {

struct TrackerSettings {
    // The parts of each record that are maintained. The platform answers only
    // size, position and maximized-state queries, so the visible, decorated
    // and full-screen members always keep their defaults.
    uint32_t flags = kSize | kPosition | kMaximized;
    // Only these windows are tracked and written to the file.
    std::set<std::string> tracked_labels = {"main"};
    // Tracked windows whose stored geometry is not applied when they appear
    // (the application places "main" itself).
    std::set<std::string> skip_initial_restore = {"main"};
    std::string file_name = ".window-state.json";
};

class WindowStateTracker {
public:
    // `config_dir` is where the file lives; nothing means it cannot be
    // determined, so nothing is loaded and save() fails.
    WindowStateTracker(platform::Platform& platform, std::optional<std::filesystem::path> config_dir,
                       TrackerSettings settings = {});

    // Fills the cache from the file. A missing or unusable file (one bad record
    // is enough) leaves the cache empty. Gives the file's text, whether or not
    // it was usable here, so that the start window's placement reads the same
    // file without reading it again; nothing when there is no readable file.
    std::optional<std::string> load();

    // A window has been created: apply its stored geometry unless it is to be
    // skipped, give it a record if it has none, and start following its events.
    // Nothing happens for a window that is already followed.
    void window_ready(const std::string& label);

    // Follows resizes and moves, updates the record when a close is requested,
    // and stops following a destroyed window.
    void handle(const platform::WindowEvent& event);

    // Updates every record whose window still exists from that window, creates
    // the directory if needed and replaces the file. False, with the previous
    // file left as it was, when a window query fails or the file cannot be
    // written.
    bool save();

private:
    struct Entry {
        WindowRecord record;
        // Whether record.x/y were taken while the window was in its normal
        // state. A maximized window may be moved more than once by the window
        // manager; only the first of those moves shifts x/y into prev_x/prev_y,
        // so prev keeps the last normal position.
        bool position_is_normal = true;
    };

    bool tracked(const std::string& label) const;
    void restore(const std::string& label);
    void record_resize(const std::string& label, platform::Size size);
    void record_move(const std::string& label, platform::Position position);
    bool update_from_window(platform::Window& window, const std::string& label);

    platform::Platform& platform_;
    const std::optional<std::filesystem::path> config_dir_;
    const TrackerSettings settings_;

    mutable std::mutex cache_mutex_;  // guards entries_ and followed_
    std::map<std::string, Entry> entries_;
    std::set<std::string> followed_;
};

}  // namespace korvel::window_state
