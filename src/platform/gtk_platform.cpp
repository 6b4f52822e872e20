/*
 * Runs the GTK side of the application. The constructor opens the display and creates the page
 * bridge; run() creates the start window, runs setup and gtk_main, and end_process() then exits or
 * relaunches. Windows live in windows_ under windows_mutex_: create_window adds them,
 * window_destroyed removes them when GTK destroys them, and window_event passes every change on to
 * the window_handlers_. Work from other threads reaches the main loop through post(), or through
 * run_on_main when the caller must wait for it. A command from a page passes the access check
 * first, then the bridge's own commands, then those registered with register_command.
 */
#include "platform/gtk_platform.h"

#include "platform/gtk_window.h"
#include "platform/page_bridge.h"
#include "platform/page_start_trace.h"
#include "platform/relaunch.h"
#include "platform/startup_trace.h"

#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace korvel::platform {
namespace {

// Idle callback for post(). Returning G_SOURCE_REMOVE runs the task once and drops the source,
// after which GLib calls delete_posted to free the heap copy.
gboolean run_posted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// What one menu row's activate handler needs. The row's signal closure owns it and deletes it when
// the closure is finalized. `handler` points into the platform, and an empty handler is skipped
// rather than called.
struct MenuActivation {
    std::string id;
    std::function<void(const std::string&)>* handler;
};

// Builds a new bar on each call, because a GTK widget can sit in only one window, so every window
// gets its own copy of the same menu. Each item id becomes the row's widget name and is the text
// the handler receives.
GtkWidget* build_menu_bar(const std::vector<Submenu>& menu, std::function<void(const std::string&)>* handler) {
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& submenu : menu) {
        GtkWidget* header = gtk_menu_item_new_with_label(submenu.label.c_str());
        gtk_widget_set_name(header, submenu.id.c_str());
        GtkWidget* items = gtk_menu_new();
        for (const auto& item : submenu.items) {
            if (item.separator) {
                gtk_menu_shell_append(GTK_MENU_SHELL(items), gtk_separator_menu_item_new());
                continue;
            }
            GtkWidget* row = gtk_menu_item_new_with_label(item.label.c_str());
            gtk_widget_set_name(row, item.id.c_str());
            g_signal_connect_data(
                row, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                    auto* activation = static_cast<MenuActivation*>(data);
                    if (*activation->handler) (*activation->handler)(activation->id);
                }),
                new MenuActivation{item.id, handler},
                [](gpointer data, GClosure*) { delete static_cast<MenuActivation*>(data); }, GConnectFlags(0));
            gtk_menu_shell_append(GTK_MENU_SHELL(items), row);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(header), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), header);
    }
    return bar;
}

}  // namespace

GtkPlatform::GtkPlatform(int& argc, char**& argv, PlatformOptions options)
    : options_(std::move(options)), arguments_(argv, argv + argc), main_thread_(std::this_thread::get_id()) {
    // arguments_ was copied in the initializer list, before gtk_init_check could take GTK's own
    // options out of argc/argv, so a restart passes the command line exactly as given.
    if (!gtk_init_check(&argc, &argv)) throw std::runtime_error("cannot open the display");
    startup_trace::mark("GTK initialised");
    bridge_ = std::make_unique<PageBridge>(*this);
    startup_trace::mark("web context created");
}

GtkPlatform::~GtkPlatform() {
    // Only a start that failed gets here. What listens for window events may be
    // gone already; the windows go without telling anyone.
    window_handlers_.clear();
    for (auto& [label, window] : all_windows()) window->destroy();
}

void GtkPlatform::on_exit(std::function<void()> hook) { exit_hooks_.push_back(std::move(hook)); }

void GtkPlatform::on_relaunch(std::function<void(const std::vector<std::string>&)> hook) {
    relaunch_hooks_.push_back(std::move(hook));
}

int GtkPlatform::run(const WindowDescription& start_window, const std::function<std::optional<std::string>()>& setup) {
    if (!create_window(start_window)) {
        std::fprintf(stderr, "error while running the application: the window \"%s\" could not be created\n",
                     start_window.label.c_str());
        return 1;
    }
    if (auto error = setup()) {
        std::fprintf(stderr, "Failed to setup app: %s\n", error->c_str());
        return 1;
    }
    // If setup requests an exit, that request only sets exit_requested_, because quit_loop does
    // nothing before the loop runs. The loop is then skipped and the process ends with that code.
    if (!exit_requested_) {
        startup_trace::mark("event loop entered");
        loop_running_ = true;
        gtk_main();
        // loop_running_ is false again before the windows are destroyed below, so destroying the
        // last one does not start an exit from window_destroyed.
        loop_running_ = false;
    }

    // The loop has ended: close what is left without treating it as a user's close.
    for (auto& [label, window] : all_windows()) window->destroy();
    end_process(exit_code_);
}

void GtkPlatform::end_process(int code) {
    end_mutex_.lock();  // never released: the process ends here
    if (restart_requested_ && application_file_) {
        // The relaunch hooks get the full argument list, with the program name first.
        for (auto& hook : relaunch_hooks_) hook(arguments_);
        relaunch(*application_file_, arguments_);
    }
    // _Exit runs no atexit handlers and flushes no streams, so every C stream is flushed by hand
    // first.
    std::fflush(nullptr);
    std::_Exit(code);
}

// Returns a copy so callers can destroy windows while they iterate. Each destroy re-enters
// window_destroyed, which takes windows_mutex_ and erases from the map.
std::map<std::string, std::shared_ptr<GtkWindowHandle>> GtkPlatform::all_windows() {
    std::lock_guard lock(windows_mutex_);
    return windows_;
}

void GtkPlatform::quit_loop() {
    // gtk_main_quit is called only while gtk_main runs. Before or after the loop, exit_requested_
    // carries the request instead.
    if (loop_running_) gtk_main_quit();
}

std::shared_ptr<GtkWindowHandle> GtkPlatform::handle(const std::string& label) {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::shared_ptr<Window> GtkPlatform::find_window(const std::string& label) { return handle(label); }

std::shared_ptr<Window> GtkPlatform::create_window(const WindowDescription& description) {
    // Answers nullptr off the main thread, for an empty label and for a label already in use.
    if (!on_main_thread() || description.label.empty() || handle(description.label)) return nullptr;
    WebKitWebView* view = bridge_->create_view(description.label, description.page);
    auto window = GtkWindowHandle::create(*this, description, GTK_WIDGET(view));
    trace_window_start(GTK_WIDGET(window->gtk_window()));
    // A window described with empty_menu gets no bar, either now or when set_application_menu runs
    // later.
    if (!description.empty_menu && menu_) window->set_menu_bar(build_menu_bar(*menu_, &menu_handler_));
    {
        std::lock_guard lock(windows_mutex_);
        windows_[description.label] = window;
    }
    // The Created event is sent after the window is in windows_, so its handlers can already find
    // the window by label.
    window_event(WindowEvent{WindowEvent::Kind::Created, description.label, {}, {}});
    return window;
}

std::optional<std::vector<MonitorRect>> GtkPlatform::monitors() {
    std::optional<std::vector<MonitorRect>> result;
    // Gives nullopt when there is no display, and an empty list for a display with no monitors.
    run_on_main([&] {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return;
        std::vector<MonitorRect> list;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            list.push_back(physical_rect(gdk_display_get_monitor(display, i)));
        result = std::move(list);
    });
    return result;
}

std::optional<std::string> GtkPlatform::set_application_menu(const std::vector<Submenu>& menu,
                                                             std::function<void(const std::string&)> on_activate) {
    if (!on_main_thread()) return std::string("the application menu can only be set on the main thread");
    // The menu can be set only once. Later calls get an error text; nullopt means success.
    if (menu_) return std::string("the application menu is already set");
    menu_ = menu;
    menu_handler_ = std::move(on_activate);
    for (auto& [label, window] : all_windows())
        if (!window->has_own_menu()) window->set_menu_bar(build_menu_bar(*menu_, &menu_handler_));
    return std::nullopt;
}

void GtkPlatform::on_window_event(std::function<void(const WindowEvent&)> handler) {
    window_handlers_.push_back(std::move(handler));
}

void GtkPlatform::window_event(const WindowEvent& event) {
    for (auto& handler : window_handlers_) handler(event);
}

void GtkPlatform::window_destroyed(std::string label) {
    {
        std::lock_guard lock(windows_mutex_);
        windows_.erase(label);
    }
    bridge_->forget(label);
    window_event(WindowEvent{WindowEvent::Kind::Destroyed, label, {}, {}});
    // Checked after the Destroyed handlers have run, so a handler that opens a new window keeps
    // the application running.
    bool none_left;
    {
        std::lock_guard lock(windows_mutex_);
        none_left = windows_.empty();
    }
    if (none_left && loop_running_) exit(0);
}

bool GtkPlatform::emit(const std::string& event, const nlohmann::ordered_json& payload) {
    // The payload is serialised on the calling thread, so the posted task owns a plain string.
    // Delivery happens later on the main loop, and true only means the event was queued.
    post([this, event, payload = payload.dump()] { bridge_->deliver(event, payload); });
    return true;
}

void GtkPlatform::exit(int code) {
    if (!on_main_thread()) {
        // From another thread the request is posted and handled on the main loop.
        post([this, code] { exit(code); });
        return;
    }
    // The first request decides how the application ends.
    if (exit_requested_) return;
    exit_requested_ = true;
    exit_code_ = code;
    for (auto& hook : exit_hooks_) hook();
    // Off the screen at once, whatever the rest of the ending takes.
    for (auto& [label, window] : all_windows()) window->hide();
    // Flushing sends the hide requests to the display server now, before the loop ends and the
    // process exits.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
    quit_loop();
}

void GtkPlatform::restart() {
    {
        // Seen by the end of the process even when the loop is already ending
        // and this request's exit below is never handled.
        std::lock_guard lock(end_mutex_);
        restart_requested_ = true;
    }
    // The exit ends with kRestartExitCode unless an earlier exit already chose the code.
    // end_process relaunches only when application_file_ is set.
    exit(kRestartExitCode);
}

void GtkPlatform::register_command(const std::string& name, CommandHandler handler) {
    commands_[name] = std::move(handler);
}

void GtkPlatform::dispatch_command(const std::string& window, const CommandCall& call, std::shared_ptr<Reply> reply) {
    // An empty window label, or no access check at all, denies every command.
    if (window.empty() || !options_.access || !options_.access(call.command, window)) {
        reply->error("Command " + call.command + " not allowed by ACL");
        return;
    }
    // Commands the bridge handles come before registered ones, so a registered command with the
    // same name is never reached.
    if (bridge_->handle_platform_command(call, reply)) return;
    auto it = commands_.find(call.command);
    if (it == commands_.end()) {
        reply->error("Command " + call.command + " not found");
        return;
    }
    it->second(call, std::move(reply));
}

void GtkPlatform::post(std::function<void()> task) {
    // The task is copied to the heap, run once by run_posted on the main context and freed by
    // delete_posted.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(task)), delete_posted);
}

void GtkPlatform::run_on_main(const std::function<void()>& task) {
    if (on_main_thread()) {
        task();
        return;
    }
    struct Done {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    // Done is shared because the posted task still touches it after waking the waiter. `task` is
    // captured by reference, which works only because this call waits until the task has run.
    auto done = std::make_shared<Done>();
    post([done, &task] {
        task();
        std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });
    std::unique_lock lock(done->mutex);
    done->cv.wait(lock, [&] { return done->done; });
}

}  // namespace korvel::platform
