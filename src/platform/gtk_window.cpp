/*
 * Wraps one GtkWindow that holds a page's web view, and reports its life to GtkPlatform. The
 * constructor applies a WindowDescription (size, limits, owner, type hint, icon) and connects GTK
 * signals. Their handlers turn configure, delete and destroy into WindowEvents, with sizes and
 * positions in physical pixels. Changes asked for from any thread go through request(), which runs
 * them on the main thread now or later; readings go through query(), which waits for the main
 * thread's answer. After the destroy signal the handle refuses both and the platform forgets it,
 * and the deleter set in create() frees the handle on the main thread.
 */
#include "platform/gtk_window.h"

#include "platform/whole_view_redraw.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cmath>
#include <future>

namespace korvel::platform {
namespace {

// The type of a window that can only be moved and closed. Window managers
// read the functions set on it (see on_realize) as advice. Most honour them
// for a dialog, which then has a title bar with a close button only, stays
// above its owner and is reached by the manager's window cycling. Openbox
// does not: it offers to minimize any dialog (its owner with it) and to show
// it full screen. There the window is a toolbar, which openbox gives a title
// bar with move and close only; others (metacity, for one) give a toolbar no
// title bar and let it be neither moved nor closed.
GdkWindowTypeHint fixed_window_type(GtkWidget* window) {
#ifdef GDK_WINDOWING_X11
    // Only an X11 screen reports a window manager name here; other backends take the dialog hint.
    GdkScreen* screen = gtk_widget_get_screen(window);
    if (GDK_IS_X11_SCREEN(screen) && g_strcmp0(gdk_x11_screen_get_window_manager_name(screen), "Openbox") == 0)
        return GDK_WINDOW_TYPE_HINT_TOOLBAR;
#endif
    return GDK_WINDOW_TYPE_HINT_DIALOG;
}

}  // namespace

// GDK gives monitor geometry in logical pixels, and multiplying by the scale factor gives physical
// ones. For example, 1920 x 1080 at scale 2 becomes 3840 x 2160, with scale 2.0.
MonitorRect physical_rect(GdkMonitor* monitor) {
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorRect{g.x * scale, g.y * scale, static_cast<uint32_t>(g.width * scale),
                       static_cast<uint32_t>(g.height * scale), static_cast<double>(scale)};
}

std::shared_ptr<GtkWindowHandle> GtkWindowHandle::create(GtkPlatform& platform, const WindowDescription& description,
                                                         GtkWidget* view) {
    // The last owner may be a worker that looked the window up; GTK objects
    // are released on the main thread only.
    return std::shared_ptr<GtkWindowHandle>(new GtkWindowHandle(platform, description, view),
                                            [&platform](GtkWindowHandle* handle) {
                                                // The deleter holds the platform by reference, so
                                                // the platform must outlive every handle.
                                                if (platform.on_main_thread()) delete handle;
                                                else platform.post([handle] { delete handle; });
                                            });
}

// fixed_functions_ is set when either maximizing or minimizing is not allowed. window_ adds its
// own reference to the new toplevel, so the GtkWindow object stays valid for this handle after
// gtk_widget_destroy.
GtkWindowHandle::GtkWindowHandle(GtkPlatform& platform, const WindowDescription& d, GtkWidget* view)
    : platform_(platform),
      label_(d.label),
      own_menu_(d.empty_menu),
      fixed_functions_(!d.maximizable || !d.minimizable),
      window_(GObjectRef<GtkWindow>::share(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL)))),
      view_(view) {
    GtkWindow* window = window_.get();
    gtk_window_set_title(window, d.title.c_str());
    // Sizes are rounded to the nearest integer, so 799.6 becomes 800.
    gtk_window_set_default_size(window, static_cast<int>(std::lround(d.size.width)),
                                static_cast<int>(std::lround(d.size.height)));
    GdkGeometry hints{};
    int mask = 0;
    if (d.min_size) {
        hints.min_width = static_cast<int>(std::lround(d.min_size->width));
        hints.min_height = static_cast<int>(std::lround(d.min_size->height));
        mask |= GDK_HINT_MIN_SIZE;
    }
    if (d.max_size) {
        hints.max_width = static_cast<int>(std::lround(d.max_size->width));
        hints.max_height = static_cast<int>(std::lround(d.max_size->height));
        mask |= GDK_HINT_MAX_SIZE;
    }
    // Geometry hints are set only when there is a limit; the mask tells GTK which fields of hints
    // to read.
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    gtk_window_set_resizable(window, d.resizable);
    gtk_window_set_deletable(window, d.closable);
    gtk_window_set_accept_focus(window, TRUE);
    gtk_window_set_focus_on_map(window, d.focused);
    // An owner label that names no window leaves this an ordinary top-level window. With a found
    // owner, the window stays above it, is destroyed with it and is typed as a dialog.
    if (!d.owner.empty()) {
        if (auto owner = platform.find_window(d.owner)) {
            auto* parent = static_cast<GtkWindowHandle*>(owner.get());
            gtk_window_set_transient_for(window, parent->gtk_window());
            gtk_window_set_destroy_with_parent(window, TRUE);
            gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
        }
    }
    // Runs after the owner's dialog hint, so on Openbox a fixed window with an owner ends up a
    // toolbar.
    if (fixed_functions_) gtk_window_set_type_hint(window, fixed_window_type(GTK_WIDGET(window)));
    if (d.centered) gtk_window_set_position(window, d.owner.empty() ? GTK_WIN_POS_CENTER : GTK_WIN_POS_CENTER_ON_PARENT);

    const auto& icon = platform.options().icon_rgba;
    // Only an icon of exactly 4096 bytes is used (32 x 32 pixels, 4 bytes each), read as rows of
    // 128 bytes with alpha. Any other size leaves the window without an icon.
    if (icon.size() == 32 * 32 * 4) {
        GBytesOwned bytes(g_bytes_new(icon.data(), icon.size()));
        auto pixbuf = GObjectRef<GdkPixbuf>::adopt(
            gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4));
        gtk_window_set_icon(window, pixbuf.get());
    }

    box_ = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    // The view is packed at the end and takes all free space, so a menu bar that set_menu_bar
    // packs at the start lands above it.
    gtk_box_pack_end(box_, view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(box_));
    // Shows only the box and its contents; the window itself is shown below, and only when the
    // description asks for it.
    gtk_widget_show_all(GTK_WIDGET(box_));

    // Each handler gets this handle as its data. signals_ disconnects the handlers when it is
    // cleared or destroyed.
    connect("configure-event", G_CALLBACK(on_configure));
    connect("delete-event", G_CALLBACK(on_delete));
    connect("destroy", G_CALLBACK(on_destroy));
    connect("realize", G_CALLBACK(on_realize));
    if (d.visible) gtk_widget_show(GTK_WIDGET(window));
}

GtkWindowHandle::~GtkWindowHandle() = default;

void GtkWindowHandle::connect(const char* signal, GCallback handler) {
    signals_.emplace_back(window_.get(), signal, handler, this);
}

void GtkWindowHandle::set_menu_bar(GtkWidget* menu_bar) {
    if (destroyed_) return;
    gtk_box_pack_start(box_, menu_bar, FALSE, FALSE, 0);
    gtk_widget_show_all(menu_bar);
}

void GtkWindowHandle::hide() {
    if (!destroyed_) gtk_widget_hide(GTK_WIDGET(window_.get()));
}

void GtkWindowHandle::destroy() {
    if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_.get()));
}

// Once the window is destroyed the scale is taken as 1, so a destroyed widget is never asked.
int GtkWindowHandle::scale() const { return destroyed_ ? 1 : gtk_widget_get_scale_factor(GTK_WIDGET(window_.get())); }

// Returns false only after the destroy signal. True means the change was done or queued, not that
// it took effect. The task holds the handle alive until it runs and looks the window up again
// then, so a window destroyed in between is skipped.
bool GtkWindowHandle::request(std::function<void(GtkWindow*)> request) {
    if (!alive_) return false;
    auto self = shared_from_this();
    auto run = [self, request = std::move(request)] {
        if (GtkWindow* window = self->gtk_window()) request(window);
    };
    if (platform_.on_main_thread()) run();
    else platform_.post(run);
    return true;
}

template <class T>
std::optional<T> GtkWindowHandle::query(std::function<std::optional<T>(GtkWindow*)> query) {
    // The answer stays nullopt when there is no window by the time the main thread runs the query.
    // The caller blocks until then.
    if (!alive_) return std::nullopt;
    std::optional<T> answer;
    platform_.run_on_main([&] {
        if (GtkWindow* window = gtk_window()) answer = query(window);
    });
    return answer;
}

bool GtkWindowHandle::set_position(Position p) {
    // Positions arrive in physical pixels and GTK takes logical ones, so x 300 at scale 2 moves
    // the window to 150. The integer division drops an odd pixel.
    return request([this, p](GtkWindow* w) { gtk_window_move(w, p.x / scale(), p.y / scale()); });
}

bool GtkWindowHandle::set_size(Size s) {
    return request([this, s](GtkWindow* w) {
        // A width of 1 at scale 2 divides to 0 and is raised to 1, because gtk_window_resize needs
        // positive sizes.
        gtk_window_resize(w, std::max(1, static_cast<int>(s.width) / scale()),
                          std::max(1, static_cast<int>(s.height) / scale()));
    });
}

bool GtkWindowHandle::maximize() {
    return request([](GtkWindow* w) { gtk_window_maximize(w); });
}

bool GtkWindowHandle::unminimize() {
    return request([](GtkWindow* w) { gtk_window_deiconify(w); });
}

bool GtkWindowHandle::show() {
    return request([](GtkWindow* w) { gtk_widget_show(GTK_WIDGET(w)); });
}

bool GtkWindowHandle::focus() {
    return request([](GtkWindow* w) { gtk_window_present(w); });
}

bool GtkWindowHandle::center() {
    return request([](GtkWindow* w) {
        // Takes the monitor of the owner, or of the window once it is realized, then the primary
        // monitor, then monitor 0; with none it does nothing. Without an owner, a window 800 wide
        // on a monitor at x 0 and 1920 wide moves to x 560.
        GdkMonitor* monitor = nullptr;
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
        GtkWindow* parent = gtk_window_get_transient_for(w);
        GdkWindow* reference = gtk_widget_get_window(GTK_WIDGET(parent ? parent : w));
        monitor = reference ? gdk_display_get_monitor_at_window(display, reference) : gdk_display_get_primary_monitor(display);
        if (!monitor) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return;
        GdkRectangle area;
        gdk_monitor_get_geometry(monitor, &area);
        int width, height;
        gtk_window_get_size(w, &width, &height);
        if (parent) {
            int px, py, pw, ph;
            gtk_window_get_position(parent, &px, &py);
            gtk_window_get_size(parent, &pw, &ph);
            // Centred on the owner instead: an owner at x 100 and 1000 wide, with a window 400
            // wide, puts it at 100 + 300 = 400.
            gtk_window_move(w, px + (pw - width) / 2, py + (ph - height) / 2);
        } else {
            gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
        }
    });
}

bool GtkWindowHandle::close() {
    // A normal close request, as if the user had closed the window.
    return request([](GtkWindow* w) { gtk_window_close(w); });
}

std::optional<bool> GtkWindowHandle::is_maximized() {
    return query<bool>([](GtkWindow* w) { return std::optional<bool>(gtk_window_is_maximized(w)); });
}

std::optional<bool> GtkWindowHandle::is_minimized() {
    return query<bool>([](GtkWindow* w) -> std::optional<bool> {
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        // An unrealized window has no GdkWindow and counts as not minimized.
        if (!gdk) return false;
        return (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    });
}

std::optional<Size> GtkWindowHandle::inner_size() {
    return query<Size>([this](GtkWindow* w) {
        int width, height;
        gtk_window_get_size(w, &width, &height);
        // A window 400 x 300 in logical pixels at scale 2 reports 800 x 600.
        return std::optional<Size>(Size{static_cast<uint32_t>(width * scale()), static_cast<uint32_t>(height * scale())});
    });
}

std::optional<Position> GtkWindowHandle::outer_position() {
    return query<Position>([this](GtkWindow* w) {
        int x, y;
        gtk_window_get_position(w, &x, &y);
        return std::optional<Position>(Position{x * scale(), y * scale()});
    });
}

std::optional<MonitorRect> GtkWindowHandle::current_monitor() {
    return query<MonitorRect>([](GtkWindow* w) -> std::optional<MonitorRect> {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
        GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
        GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr;
        if (!monitor) monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return std::nullopt;
        return physical_rect(monitor);
    });
}

// Each configure event reads the position and size again and scales them to physical pixels. It
// reports Resized and Moved separately, each only when its value differs from the last one
// reported, so a move alone gives no Resized. Returning FALSE lets GTK's own handling of the event
// go on.
gboolean GtkWindowHandle::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<GtkWindowHandle*>(data);
    int x, y, width, height;
    gtk_window_get_position(self->window_.get(), &x, &y);
    gtk_window_get_size(self->window_.get(), &width, &height);
    const int s = self->scale();
    const Position position{x * s, y * s};
    const Size size{static_cast<uint32_t>(width * s), static_cast<uint32_t>(height * s)};
    if (size.width != self->last_size_.width || size.height != self->last_size_.height) {
        self->last_size_ = size;
        WindowEvent event{WindowEvent::Kind::Resized, self->label_, size, {}};
        self->platform_.window_event(event);
    }
    if (position.x != self->last_position_.x || position.y != self->last_position_.y) {
        self->last_position_ = position;
        WindowEvent event{WindowEvent::Kind::Moved, self->label_, {}, position};
        self->platform_.window_event(event);
    }
    return FALSE;
}

gboolean GtkWindowHandle::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkWindowHandle*>(data);
    self->platform_.window_event(WindowEvent{WindowEvent::Kind::CloseRequested, self->label_, {}, {}});
    // Returning FALSE lets GTK go on and destroy the window, whatever the CloseRequested handlers
    // do.
    return FALSE;
}

void GtkWindowHandle::on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowHandle*>(data);
    // The platform drops its reference to this handle below; this one keeps it
    // alive until the handler has returned.
    const auto keep = self->shared_from_this();
    // alive_ makes request and query refuse new work from other threads. destroyed_ keeps hide,
    // destroy, set_menu_bar and scale off the widget. Clearing signals_ disconnects this handle's
    // handlers before the platform lets go of it.
    self->alive_ = false;
    self->destroyed_ = true;
    self->signals_.clear();
    self->platform_.window_destroyed(self->label_);
}

void GtkWindowHandle::on_realize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkWindowHandle*>(data);
    redraw_view_whole(widget, self->view_);
    // A GdkWindow exists only once the widget is realized, which is why the allowed functions are
    // set here and not in the constructor.
    if (!self->fixed_functions_) return;
    // Fixed windows can be moved and closed, nothing else.
    if (GdkWindow* gdk = gtk_widget_get_window(widget))
        gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
}

}  // namespace korvel::platform
