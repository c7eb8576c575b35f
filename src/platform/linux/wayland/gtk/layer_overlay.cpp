#include "platform/linux/wayland/gtk/layer_overlay.hpp"

#include <gtk-layer-shell.h>

#include <initializer_list>

namespace vistrel {
namespace {

GdkMonitor* monitor_at(double x, double y) {
    GdkDisplay* display = gdk_display_get_default();
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle r;
        gdk_monitor_get_geometry(monitor, &r);
        if (r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height) return monitor;
    }
    return n > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

}  // namespace

void cover_display(GtkWindow* window, double x, double y) {
    GdkMonitor* monitor = monitor_at(x, y);
    if (gtk_layer_is_supported()) {
        gtk_layer_init_for_window(window);
        gtk_layer_set_namespace(window, "vistrel-overlay");
        gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
        for (auto edge : {GTK_LAYER_SHELL_EDGE_LEFT, GTK_LAYER_SHELL_EDGE_RIGHT, GTK_LAYER_SHELL_EDGE_TOP,
                          GTK_LAYER_SHELL_EDGE_BOTTOM})
            gtk_layer_set_anchor(window, edge, TRUE);
        gtk_layer_set_exclusive_zone(window, -1);  // over panels too, not beside them
        gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
        if (monitor) gtk_layer_set_monitor(window, monitor);
        return;
    }
    if (!monitor) return;
    GdkDisplay* display = gdk_monitor_get_display(monitor);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        if (gdk_display_get_monitor(display, i) == monitor)
            gtk_window_fullscreen_on_monitor(window, gtk_window_get_screen(window), i);
}

void blank_cursor(GtkWidget* window, bool hidden) {
    GdkWindow* surface = gtk_widget_get_window(window);
    if (!surface) return;
    GdkCursor* cursor = hidden ? gdk_cursor_new_for_display(gdk_window_get_display(surface), GDK_BLANK_CURSOR) : nullptr;
    gdk_window_set_cursor(surface, cursor);
    if (cursor) g_object_unref(cursor);
}

}  // namespace vistrel
