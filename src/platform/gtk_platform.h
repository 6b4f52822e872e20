// The desktop platform on GTK 3 and WebKitGTK: the main loop, windows, the
// application menu, the custom scheme that serves the embedded pages, and the
// bridge that carries commands and events between pages and native code.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace korvel::platform {

class GtkWindowHandle;
class PageBridge;

struct PlatformOptions {
    // Where pages come from: "korvel://app/" normally; a development server's
    // origin in development builds.
    std::string page_origin = "korvel://app/";
    // Serves a path of the custom scheme ("/index.html") or nothing.
    std::function<std::optional<std::string>(const std::string&)> find_asset;
    // The Content-Security-Policy header sent with the file at a path of the
    // custom scheme (a page's own inline scripts and styles are in its policy);
    // none without it.
    std::function<std::string(const std::string&)> content_security_policy;
    // May the window labelled `window` call the command `key`?
    AccessCheck access;
    // Answers of the platform's read-only queries ("app:version", "app:name").
    std::string app_name;
    std::string app_version;
    // 32 x 32 RGBA pixels, set on every window.
    std::string icon_rgba;
    // The pages' background (0xRRGGBB) in the light and the dark scheme: what a
    // web view shows before its page has painted, in the scheme of the system.
    std::uint32_t page_background_light = 0xffffff;
    std::uint32_t page_background_dark = 0x000000;
    // WebDriver may drive the application (the --automation flag).
    bool automation = false;
    // Development builds: context menu and inspector.
    bool developer_tools = false;
};

class GtkPlatform final : public Platform {
public:
    // `argv` is kept for a restart.
    GtkPlatform(int& argc, char**& argv, PlatformOptions options);
    ~GtkPlatform() override;

    // Creates the start window, runs `setup` (an error text fails the start)
    // and the event loop. When the loop has ended the process ends at once with
    // the exit code, or starts the application file again when a restart was
    // requested at any time before; nothing waits for work still running on
    // other threads. Returns only when the start failed (with the exit code).
    int run(const WindowDescription& start_window, const std::function<std::optional<std::string>()>& setup);

    // Runs at exit, while the windows are still there (main thread).
    void on_exit(std::function<void()> hook);
    // Runs for a restart, after the windows are gone, just before the process
    // executes the application file again with `arguments`.
    void on_relaunch(std::function<void(const std::vector<std::string>& arguments)> hook);
    // The file a restart executes (the update machinery's answer to which
    // file is the application). Without one a restart ends the process.
    void set_application_file(std::filesystem::path file) { application_file_ = std::move(file); }

    std::shared_ptr<Window> find_window(const std::string& label) override;
    std::shared_ptr<Window> create_window(const WindowDescription& description) override;
    std::optional<std::vector<MonitorRect>> monitors() override;
    std::optional<std::string> set_application_menu(const std::vector<Submenu>& menu,
                                                    std::function<void(const std::string&)> on_activate) override;
    void on_window_event(std::function<void(const WindowEvent&)> handler) override;
    bool emit(const std::string& event, const nlohmann::ordered_json& payload) override;
    void exit(int code) override;
    void restart() override;
    void register_command(const std::string& name, CommandHandler handler) override;
    void post(std::function<void()> task) override;

    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

private:
    friend class GtkWindowHandle;
    friend class PageBridge;

    // Main thread: what the windows and the bridge report.
    void window_event(const WindowEvent& event);
    void window_destroyed(std::string label);
    void dispatch_command(const std::string& window, const CommandCall& call, std::shared_ptr<Reply> reply);
    // Runs `task` on the main thread and waits for it (inline when already there).
    void run_on_main(const std::function<void()>& task);
    const PlatformOptions& options() const { return options_; }

    void quit_loop();
    std::shared_ptr<GtkWindowHandle> handle(const std::string& label);
    std::map<std::string, std::shared_ptr<GtkWindowHandle>> all_windows();
    // Ends the process: relaunches when a restart was requested, else exits with `code`.
    [[noreturn]] void end_process(int code);

    PlatformOptions options_;
    std::vector<std::string> arguments_;
    std::thread::id main_thread_;
    std::unique_ptr<PageBridge> bridge_;

    std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<GtkWindowHandle>> windows_;

    std::vector<std::function<void(const WindowEvent&)>> window_handlers_;
    std::vector<std::function<void()>> exit_hooks_;
    std::vector<std::function<void(const std::vector<std::string>&)>> relaunch_hooks_;
    std::optional<std::filesystem::path> application_file_;
    std::map<std::string, CommandHandler> commands_;
    std::optional<std::vector<Submenu>> menu_;
    std::function<void(const std::string&)> menu_handler_;

    bool loop_running_ = false;
    bool exit_requested_ = false;
    int exit_code_ = 0;
    // Guards the restart flag; held from the moment the process ends, so that a
    // request from another thread either is seen by the end or comes after it.
    std::mutex end_mutex_;
    bool restart_requested_ = false;
};

}  // namespace korvel::platform
