#include "platform/whole_view_redraw.h"

namespace korvel::platform {
namespace {

constexpr char kViewKey[] = "korvel-whole-redraw-view";

// Called by GDK for every area of the window about to be redrawn, in the
// window's coordinates, which it may widen.
void widen_to_view(GdkWindow* window, cairo_region_t* area) {
    auto* view_ref = static_cast<GWeakRef*>(g_object_get_data(G_OBJECT(window), kViewKey));
    auto* view = static_cast<GtkWidget*>(view_ref ? g_weak_ref_get(view_ref) : nullptr);
    if (!view) return;
    // The view's allocation is in the coordinates of the GDK window it draws on.
    if (gtk_widget_get_mapped(view) && gtk_widget_get_parent_window(view) == window) {
        GtkAllocation whole;
        gtk_widget_get_allocation(view, &whole);
        const cairo_rectangle_int_t rect{whole.x, whole.y, whole.width, whole.height};
        if (cairo_region_contains_rectangle(area, &rect) == CAIRO_REGION_OVERLAP_PART)
            cairo_region_union_rectangle(area, &rect);
    }
    g_object_unref(view);
}

void free_view_ref(gpointer data) {
    auto* ref = static_cast<GWeakRef*>(data);
    g_weak_ref_clear(ref);
    delete ref;
}

}  // namespace

void redraw_view_whole(GtkWidget* window, GtkWidget* view) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk) return;
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, view);
    g_object_set_data_full(G_OBJECT(gdk), kViewKey, ref, free_view_ref);
    gdk_window_set_invalidate_handler(gdk, widen_to_view);
}

}  // namespace korvel::platform
