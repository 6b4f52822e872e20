// The GUI side of the start-up trace (see startup_trace.h): when the web
// process is launched, when the start window is mapped and first drawn, when
// the page's load is committed and finished, the first draw of the view after
// that, and the page's own timings (document parsed, first paint, root
// component mounted).
#pragma once

#include <webkit2/webkit2.h>

namespace korvel::platform {

void trace_web_process_launch(WebKitWebContext* context);
void trace_page_start(WebKitWebView* view);
void trace_window_start(GtkWidget* window);

}  // namespace korvel::platform
