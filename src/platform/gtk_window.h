// One application window: a GTK toplevel holding an optional menu bar and the
// page's web view.
#pragma once

#include "platform/gobject_ref.h"
#include "platform/gtk_platform.h"

#include <gtk/gtk.h>

#include <atomic>
#include <vector>

namespace korvel::platform {

class GtkWindowHandle final : public Window, public std::enable_shared_from_this<GtkWindowHandle> {
public:
    // Main thread. `view` becomes the window's content. The handle is released
    // on the main thread, whichever thread drops it last.
    static std::shared_ptr<GtkWindowHandle> create(GtkPlatform& platform, const WindowDescription& description,
                                                   GtkWidget* view);
    ~GtkWindowHandle() override;

    std::string label() const override { return label_; }

    bool set_position(Position physical) override;
    bool set_size(Size physical) override;
    bool maximize() override;
    bool unminimize() override;
    bool show() override;
    bool focus() override;
    bool center() override;
    bool close() override;

    std::optional<bool> is_maximized() override;
    std::optional<bool> is_minimized() override;
    std::optional<Size> inner_size() override;
    std::optional<Position> outer_position() override;
    std::optional<MonitorRect> current_monitor() override;

    // Main thread. Null once the window is destroyed.
    GtkWindow* gtk_window() const { return destroyed_ ? nullptr : window_.get(); }
    bool has_own_menu() const { return own_menu_; }
    void set_menu_bar(GtkWidget* menu_bar);
    // Takes the window off the screen at once (the application is ending).
    void hide();
    void destroy();

private:
    GtkWindowHandle(GtkPlatform& platform, const WindowDescription& description, GtkWidget* view);

    // Posts `request` to the main loop if the window is still there.
    bool request(std::function<void(GtkWindow*)> request);
    template <class T>
    std::optional<T> query(std::function<std::optional<T>(GtkWindow*)> query);
    int scale() const;
    void connect(const char* signal, GCallback handler);

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static void on_realize(GtkWidget* widget, gpointer self);

    GtkPlatform& platform_;
    const std::string label_;
    const bool own_menu_;
    const bool fixed_functions_;
    // Main thread only. The reference keeps the object valid after it has been
    // destroyed; `destroyed_` tells that it is gone from the screen.
    GObjectRef<GtkWindow> window_;
    GtkBox* box_ = nullptr;  // owned by the window
    GtkWidget* view_ = nullptr;  // owned by the box
    bool destroyed_ = false;
    std::vector<SignalConnection> signals_;
    std::atomic<bool> alive_{true};
    Position last_position_{};
    Size last_size_{};
};

// Monitor geometry in physical pixels.
MonitorRect physical_rect(GdkMonitor* monitor);

}  // namespace korvel::platform
