// The floor of this stack: a GTK 3 window with one WebKitGTK web view that
// shows one embedded page, and nothing else. The start-up benchmark compares
// the application with it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage = R"(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Floor</title>
<style>body{font-family:sans-serif;margin:0;min-height:100vh;display:flex;flex-direction:column;
align-items:center;justify-content:center;color:#1c2330;background:#f6f7f9}</style></head>
<body><h1>Hello</h1><p>One embedded page.</p></body></html>)";

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    gtk_window_set_title(GTK_WINDOW(window), "Floor");
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
