// An in-memory platform for tests of application logic: windows are records,
// requests are logged in order, events and exits are remembered.
#pragma once

#include "platform/platform.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::testing {

// Each change request logs its name in `requests` and applies its effect under `mutex`, and always
// reports success. Each query returns the stored value, or nullopt while `queries_fail` is set.
class FakeWindow : public platform::Window {
public:
    explicit FakeWindow(platform::WindowDescription d) : description(std::move(d)) {}

    std::string label() const override { return description.label; }

    // The lambda captures by reference and runs inside `request` while the lock is held, so the
    // change and its log entry appear together.
    bool set_position(platform::Position p) override { return request("set_position", [&] { position = p; }); }
    bool set_size(platform::Size s) override { return request("set_size", [&] { size = s; }); }
    bool maximize() override { return request("maximize", [&] { maximized = true; }); }
    bool unminimize() override { return request("unminimize", [&] { minimized = false; }); }
    bool show() override { return request("show", [&] { visible = true; }); }
    // Focus and center are only logged; no recorded state changes.
    bool focus() override { return request("focus", [] {}); }
    bool center() override { return request("center", [] {}); }
    bool close() override { return request("close", [&] { closed = true; }); }

    std::optional<bool> is_maximized() override { return answer(maximized); }
    std::optional<bool> is_minimized() override { return answer(minimized); }
    std::optional<platform::Size> inner_size() override { return answer(size); }
    std::optional<platform::Position> outer_position() override { return answer(position); }
    // The field is itself optional, so this reads nullopt both when queries fail and when the test
    // set no monitor.
    std::optional<platform::MonitorRect> current_monitor() override {
        std::lock_guard lock(mutex);
        if (queries_fail || !monitor) return std::nullopt;
        return monitor;
    }

    // What the test sets up and reads back.
    platform::WindowDescription description;
    platform::Position position{};
    platform::Size size{};
    bool maximized = false;
    bool minimized = false;
    bool visible = false;
    bool closed = false;
    // Makes every query fail, while change requests still succeed and are logged.
    bool queries_fail = false;
    std::optional<platform::MonitorRect> monitor;
    std::vector<std::string> requests;  // names of the requests, in order
    // The fake's own methods take this lock before touching the public fields. A worker thread may
    // call in while the test reads them.
    mutable std::mutex mutex;

private:
    // Logs the name before applying the change, under one lock. No request can fail.
    template <class F>
    bool request(const char* name, F apply) {
        std::lock_guard lock(mutex);
        requests.push_back(name);
        apply();
        return true;
    }
    template <class T>
    std::optional<T> answer(const T& value) {
        std::lock_guard lock(mutex);
        if (queries_fail) return std::nullopt;
        return value;
    }
};

// Keeps windows by label. Both create_window and add_window insert into `windows`, but only
// create_window records the label in `created` and copies the visible flag. Registered commands
// land in `commands`, where a test calls them directly with a RecordedReply.
class FakePlatform : public platform::Platform {
public:
    struct Emitted {
        std::string event;
        nlohmann::ordered_json payload;
    };

    std::shared_ptr<platform::Window> find_window(const std::string& label) override {
        std::lock_guard lock(mutex);
        auto it = windows.find(label);
        // A closed window stays in the map but reads as absent here, while window() still returns
        // it for inspection.
        if (it == windows.end() || it->second->closed) return nullptr;
        return it->second;
    }

    std::shared_ptr<platform::Window> create_window(const platform::WindowDescription& d) override {
        std::lock_guard lock(mutex);
        // Refuses before anything is recorded, so `created` and `windows` stay unchanged.
        if (fail_window_creation) return nullptr;
        auto window = std::make_shared<FakeWindow>(d);
        window->visible = d.visible;
        // A second window with the same label replaces the first in the map.
        windows[d.label] = window;
        created.push_back(d.label);
        return window;
    }

    // Adds a window as if the application had created it at start.
    std::shared_ptr<FakeWindow> add_window(const std::string& label) {
        platform::WindowDescription d;
        d.label = label;
        std::lock_guard lock(mutex);
        auto window = std::make_shared<FakeWindow>(d);
        windows[label] = window;
        return window;
    }

    // Unlike find_window, this returns closed windows too, typed as FakeWindow so tests can read
    // its fields.
    std::shared_ptr<FakeWindow> window(const std::string& label) {
        std::lock_guard lock(mutex);
        auto it = windows.find(label);
        return it == windows.end() ? nullptr : it->second;
    }

    std::optional<std::vector<platform::MonitorRect>> monitors() override {
        std::lock_guard lock(mutex);
        if (monitors_fail) return std::nullopt;
        return monitor_list;
    }

    std::optional<std::string> set_application_menu(const std::vector<platform::Submenu>& m,
                                                    std::function<void(const std::string&)> on_activate) override {
        std::lock_guard lock(mutex);
        // Returns the set error text and keeps the earlier menu and handler.
        if (menu_error) return menu_error;
        menu = m;
        menu_handler = std::move(on_activate);
        return std::nullopt;
    }

    void on_window_event(std::function<void(const platform::WindowEvent&)> handler) override {
        std::lock_guard lock(mutex);
        window_event_handlers.push_back(std::move(handler));
    }

    // Delivers a window event as the real platform would.
    void deliver(const platform::WindowEvent& event) {
        // Handlers are copied under the lock and called without it. A handler may then register
        // another handler or call into the platform without deadlocking on the non-recursive
        // mutex. A handler added during delivery misses this event.
        std::vector<std::function<void(const platform::WindowEvent&)>> handlers;
        {
            std::lock_guard lock(mutex);
            handlers = window_event_handlers;
        }
        for (auto& h : handlers) h(event);
    }

    bool emit(const std::string& event, const nlohmann::ordered_json& payload) override {
        std::lock_guard lock(mutex);
        // The event is recorded even when `emit_fails` is set; only the return value reports the
        // failure.
        emitted.push_back({event, payload});
        return !emit_fails;
    }

    // Exit and restart are only counted; the test process keeps running.
    void exit(int code) override {
        std::lock_guard lock(mutex);
        exit_codes.push_back(code);
    }

    void restart() override {
        std::lock_guard lock(mutex);
        ++restarts;
    }

    void register_command(const std::string& name, platform::CommandHandler handler) override {
        std::lock_guard lock(mutex);
        commands[name] = std::move(handler);
    }

    // Runs the task at once on the calling thread, so posted work is done before post returns.
    void post(std::function<void()> task) override { task(); }

    // Returns a copy taken under the lock, so a test can read it while a worker still emits.
    std::vector<Emitted> emitted_snapshot() {
        std::lock_guard lock(mutex);
        return emitted;
    }

    std::map<std::string, std::shared_ptr<FakeWindow>> windows;
    std::vector<std::string> created;
    std::vector<platform::MonitorRect> monitor_list;
    bool monitors_fail = false;
    bool fail_window_creation = false;
    bool emit_fails = false;
    std::optional<std::string> menu_error;
    std::vector<platform::Submenu> menu;
    std::function<void(const std::string&)> menu_handler;
    std::vector<std::function<void(const platform::WindowEvent&)>> window_event_handlers;
    std::vector<Emitted> emitted;
    std::vector<int> exit_codes;
    int restarts = 0;
    std::map<std::string, platform::CommandHandler> commands;
    std::mutex mutex;
};

// A reply that remembers what it was given.
class RecordedReply : public platform::Reply {
public:
    void ok(nlohmann::ordered_json value) override {
        std::lock_guard lock(mutex);
        result = std::move(value);
        done = true;
        cv.notify_all();
    }
    void error(std::string message) override {
        std::lock_guard lock(mutex);
        error_message = std::move(message);
        done = true;
        cv.notify_all();
    }
    // Waits until the reply came (for commands answered from a worker).
    void wait() {
        std::unique_lock lock(mutex);
        // The predicate makes this return at once when the reply came before wait was called, and
        // guards against spurious wake-ups.
        cv.wait(lock, [&] { return done; });
    }

    std::optional<nlohmann::ordered_json> result;
    std::optional<std::string> error_message;
    bool done = false;
    std::mutex mutex;
    std::condition_variable cv;
};

}  // namespace korvel::testing
