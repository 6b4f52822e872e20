// Redraws of a window's web view cover the whole view.
//
// In the engine's accelerated mode (its default) the page reaches the window as
// GL-rendered frames. A redraw of only part of the view paints the window's
// background there instead of the page, and the page stays hidden until it paints
// a new frame of its own; a redraw of the whole view shows the page. On an X
// server without a compositor such partial redraws are common: a menu, a tooltip
// or another window that goes away leaves exactly the area it covered to be
// redrawn. So every redraw that touches the view is widened to all of it, before
// anything is painted.
#pragma once

#include <gtk/gtk.h>

namespace korvel::platform {

// Main thread. `window` is a realized toplevel and `view` a child widget of it.
// Holds until the window is unrealized; keeps no reference to `view`.
void redraw_view_whole(GtkWidget* window, GtkWidget* view);

}  // namespace korvel::platform
