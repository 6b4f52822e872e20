// The narrow interface through which application logic reaches the desktop:
// windows, monitors, the menu, events to pages, exit and restart. The GTK and
// WebKit implementation lives beside this header; tests use a fake. Nothing here
// includes a GUI header.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::platform {

// The exit code with which the event loop ends when the application restarts.
inline constexpr int kRestartExitCode = 2147483647;

struct Position {
    int32_t x = 0;
    int32_t y = 0;
};

struct Size {
    uint32_t width = 0;
    uint32_t height = 0;
};

// A monitor in physical pixels, with its scale factor.
struct MonitorRect {
    int32_t left = 0;
    int32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    double scale_factor = 1.0;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
};

// How a window is created.
struct WindowDescription {
    std::string label;
    std::string page;   // an embedded page, e.g. "index.html"
    std::string title;
    LogicalSize size;
    std::optional<LogicalSize> min_size;
    std::optional<LogicalSize> max_size;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focused = true;
    bool visible = true;
    bool centered = true;
    std::string owner;         // label of the window this one is a transient child of; empty: none
    bool empty_menu = false;   // carries its own empty menu instead of the application menu
};

// A window of the application. Requests may be made from any thread: they are
// posted to the main loop and report only whether they could be posted (the
// window still existed). Queries block until the main loop has answered and
// give nothing when the window is gone or the query failed; never call a query
// from a worker while the main loop waits on that worker.
class Window {
public:
    virtual ~Window() = default;

    virtual std::string label() const = 0;

    virtual bool set_position(Position physical) = 0;
    virtual bool set_size(Size physical) = 0;
    virtual bool maximize() = 0;
    virtual bool unminimize() = 0;
    virtual bool show() = 0;
    virtual bool focus() = 0;
    virtual bool center() = 0;
    virtual bool close() = 0;

    virtual std::optional<bool> is_maximized() = 0;
    virtual std::optional<bool> is_minimized() = 0;
    virtual std::optional<Size> inner_size() = 0;          // physical pixels
    virtual std::optional<Position> outer_position() = 0;  // physical pixels
    virtual std::optional<MonitorRect> current_monitor() = 0;
};

// Events a window reports while the application runs (main thread).
struct WindowEvent {
    enum class Kind { Created, Resized, Moved, CloseRequested, Destroyed };
    Kind kind;
    std::string label;
    Size size;          // Resized: new inner size, physical pixels
    Position position;  // Moved: new outer position, physical pixels
};

struct MenuItem {
    std::string id;
    std::string label;
    bool separator = false;
};

struct Submenu {
    std::string id;
    std::string label;
    std::vector<MenuItem> items;
};

// A command call from a page. The platform has already checked it against the
// access table; `window` comes from the platform's knowledge of which web view
// sent it, never from the message.
struct CommandCall {
    std::string command;
    std::string window;
    nlohmann::json args;  // always a JSON object ({} when the page sent none)
};

// The answer to one call. Give it exactly once, from any thread. Object
// members reach the page in the order in which they were inserted.
class Reply {
public:
    virtual ~Reply() = default;
    virtual void ok(nlohmann::ordered_json value) = 0;
    virtual void error(std::string message) = 0;
};

// Runs on the main thread; must return quickly (hand long work to a worker and
// answer from there).
using CommandHandler = std::function<void(const CommandCall&, std::shared_ptr<Reply>)>;

// Decides whether the window labelled `window` may call the command `key`
// (bare names for the application's commands, "component:command" for the
// platform's own, e.g. "window:close").
using AccessCheck = std::function<bool(const std::string& key, const std::string& window)>;

class Platform {
public:
    virtual ~Platform() = default;

    // Windows (call from the main thread, except find_window).
    virtual std::shared_ptr<Window> find_window(const std::string& label) = 0;
    // Creates a window; gives nothing when it could not be created.
    virtual std::shared_ptr<Window> create_window(const WindowDescription& description) = 0;
    // All attached monitors; nothing when they cannot be listed.
    virtual std::optional<std::vector<MonitorRect>> monitors() = 0;

    // The application menu, shown by every window without a menu of its own.
    // `on_activate` runs on the main thread with the chosen item's id.
    // Returns an error text, or nothing on success.
    virtual std::optional<std::string> set_application_menu(const std::vector<Submenu>& menu,
                                                            std::function<void(const std::string&)> on_activate) = 0;

    // Window events of every window (main thread).
    virtual void on_window_event(std::function<void(const WindowEvent&)> handler) = 0;

    // Sends an event to every page listening for it, object members in their
    // insertion order. Safe from any thread. Returns false when it could not
    // be posted.
    virtual bool emit(const std::string& event, const nlohmann::ordered_json& payload) = 0;

    // Ends the event loop with `code`. Safe from any thread.
    virtual void exit(int code) = 0;
    // Ends the event loop with kRestartExitCode and starts the application file
    // again with the same arguments once the loop has ended. Safe from any thread.
    virtual void restart() = 0;

    // Application commands by name. Register before the event loop starts.
    virtual void register_command(const std::string& name, CommandHandler handler) = 0;

    // Runs `task` on the main thread. Safe from any thread.
    virtual void post(std::function<void()> task) = 0;
};

}  // namespace korvel::platform
