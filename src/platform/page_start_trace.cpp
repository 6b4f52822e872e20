/*
 * Records startup milestones for the first web view and the first window, and only when startup
 * tracing is enabled. trace_page_start watches the view's load. The commit marks itself and hooks
 * the next draw, and the finish marks itself, unhooks the load handler, and 500 ms later runs a
 * script. That script reads the navigation and paint timing entries and the 'page-mounted' mark as
 * epoch milliseconds, and each number it returns is recorded with mark_at_epoch. Each one-shot
 * handler disconnects itself after its first call, and static flags keep the hooks to the first
 * call in the process.
 */
#include "platform/page_start_trace.h"

#include "platform/startup_trace.h"

#include <nlohmann/json.hpp>

namespace korvel::platform {
namespace {

// Epoch milliseconds of the page's milestones; null where the engine has none.
constexpr const char* kPageTimings = R"((() => {
  const p = performance;
  const at = (entry) => (entry === undefined ? null : p.timeOrigin + entry.startTime);
  const nav = p.getEntriesByType('navigation')[0];
  const paint = (name) => at(p.getEntriesByType('paint').find((e) => e.name === name));
  return JSON.stringify([
    ['page response received', nav === undefined ? null : p.timeOrigin + nav.responseEnd],
    ['page document parsed', nav === undefined ? null : p.timeOrigin + nav.domInteractive],
    ['page first paint', paint('first-paint')],
    ['page first contentful paint', paint('first-contentful-paint')],
    ['page mounted', at(p.getEntriesByName('page-mounted')[0])],
  ]);
})())";

// Time for the page to mount after its load has finished.
constexpr guint kTimingsDelayMs = 500;

// A failed evaluation gives null and is ignored. Parsing does not throw, so text that cannot be
// parsed yields a value that is not an array and is dropped. Entries whose time is null, such as
// paints that never happened, are skipped.
void on_timings(GObject* view, GAsyncResult* result, gpointer) {
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (!value) return;
    char* text = jsc_value_to_string(value);
    const auto timings = nlohmann::json::parse(text ? text : "", nullptr, false);
    g_free(text);
    g_object_unref(value);
    if (!timings.is_array()) return;
    for (const auto& entry : timings)
        if (entry.size() == 2 && entry[1].is_number())
            startup_trace::mark_at_epoch(entry[0].get<std::string>().c_str(), entry[1].get<double>());
}

// This takes over the reference added when the timeout was scheduled and drops it once the script
// has started. G_SOURCE_REMOVE makes the timeout fire only once.
gboolean ask_timings(gpointer view) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), kPageTimings, -1, nullptr, nullptr, nullptr, on_timings,
                                        nullptr);
    g_object_unref(view);
    return G_SOURCE_REMOVE;
}

// The handler runs after the view's own drawing and returns FALSE, so nothing is blocked. It
// disconnects itself, so only the first draw after the commit is marked.
gboolean on_first_draw(GtkWidget* view, cairo_t*, gpointer) {
    startup_trace::mark("first draw of the web view after commit");
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_first_draw), nullptr);
    return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        startup_trace::mark("page load committed");
        g_signal_connect_after(view, "draw", G_CALLBACK(on_first_draw), nullptr);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        startup_trace::mark("page load finished");
        // Disconnecting here stops later reloads from marking the milestones again.
        g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_load_changed), nullptr);
        // The added reference keeps the view alive until ask_timings runs.
        g_timeout_add(kTimingsDelayMs, ask_timings, g_object_ref(view));
    }
}

gboolean on_window_mapped(GtkWidget* window, GdkEvent*, gpointer) {
    startup_trace::mark("window mapped");
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_window_mapped), nullptr);
    return FALSE;
}

gboolean on_window_first_draw(GtkWidget* window, cairo_t*, gpointer) {
    startup_trace::mark("window first drawn");
    g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(on_window_first_draw), nullptr);
    return FALSE;
}

}  // namespace

void trace_web_process_launch(WebKitWebContext* context) {
    if (!startup_trace::enabled()) return;
    // The signal fires as the web process is being launched, so this mark times the start of that
    // launch.
    g_signal_connect(context, "initialize-web-extensions", G_CALLBACK(+[](WebKitWebContext*, gpointer) {
                         startup_trace::mark("web process launching");
                     }),
                     nullptr);
}

void trace_page_start(WebKitWebView* view) {
    // Only the first view: the start window's.
    static bool traced = false;
    // The flag is set only when tracing is enabled, so disabled tracing never uses up the one view
    // that gets traced.
    if (!startup_trace::enabled() || traced) return;
    traced = true;
    startup_trace::mark("web view created");
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void trace_window_start(GtkWidget* window) {
    // Only the first window: the start window.
    static bool traced = false;
    if (!startup_trace::enabled() || traced) return;
    traced = true;
    // map-event marks when the window is first mapped, and the draw connected after it marks the
    // window's first drawing; both handlers remove themselves.
    g_signal_connect(window, "map-event", G_CALLBACK(on_window_mapped), nullptr);
    g_signal_connect_after(window, "draw", G_CALLBACK(on_window_first_draw), nullptr);
}

}  // namespace korvel::platform
