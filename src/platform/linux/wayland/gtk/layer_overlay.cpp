#include "platform/linux/wayland/gtk/layer_overlay.hpp"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>
#include <wayland-client.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/linux/wayland/outputs.hpp"

namespace vistrel {
namespace {

// Each of GDK's outputs' logical box as xdg-output tells it now, asked on a queue of our own so
// that GDK's events stay GDK's. GDK's own monitor geometry can be stale: when an output is
// reconfigured (a new background, a mode), wlroots sends wl_output.geometry again with a zero
// position and no new xdg-output box, and GDK then places that output at the desktop's origin.
void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    static_cast<WaylandOutputs*>(data)->bind_manager(registry, name, interface, version);
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

// The boxes of the display's monitors in GDK's order, or nothing when the compositor offers no
// xdg-output.
std::optional<std::vector<GdkRectangle>> output_boxes(GdkDisplay* display) {
    if (!GDK_IS_WAYLAND_DISPLAY(display)) return std::nullopt;
    wl_display* wl = gdk_wayland_display_get_wl_display(display);
    wl_event_queue* queue = wl_display_create_queue(wl);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(wl));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    WaylandOutputs outputs;
    wl_registry_add_listener(registry, &kRegistryListener, &outputs);
    wl_display_roundtrip_queue(wl, queue);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        outputs.add_foreign(gdk_wayland_monitor_get_wl_output(gdk_display_get_monitor(display, i)));
    std::optional<std::vector<GdkRectangle>> result;
    if (outputs.describe()) {
        wl_display_roundtrip_queue(wl, queue);
        result.emplace();
        for (const auto& o : outputs.list()) result->push_back(GdkRectangle{o->lx, o->ly, o->lw, o->lh});
    }
    outputs.release();
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
    wl_event_queue_destroy(queue);
    return result;
}

GdkMonitor* monitor_at(double x, double y) {
    GdkDisplay* display = gdk_display_get_default();
    int n = gdk_display_get_n_monitors(display);
    auto boxes = output_boxes(display);
    for (int i = 0; i < n; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle r;
        if (boxes)
            r = (*boxes)[i];
        else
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
    GdkCursor* cursor =
        hidden ? gdk_cursor_new_for_display(gdk_window_get_display(surface), GDK_BLANK_CURSOR) : nullptr;
    gdk_window_set_cursor(surface, cursor);
    if (cursor) g_object_unref(cursor);
}

}  // namespace vistrel
