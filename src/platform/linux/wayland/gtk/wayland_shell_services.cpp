#include "platform/linux/wayland/gtk/wayland_shell_services.hpp"

#include <gtk/gtk.h>

#include "platform/linux/wayland/gtk/layer_overlay.hpp"
#include "platform/linux/wayland/pointer_catcher.hpp"
#include "platform/main_loop.hpp"

namespace vistrel {

// Wayland lets a client choose the pointer over its own windows only, which is where it has to
// vanish.
void WaylandShellServices::set_cursor_hidden(bool hidden, const std::vector<GtkWidget*>& own_windows) {
    for (GtkWidget* window : own_windows) blank_cursor(window, hidden);
}

void WaylandShellServices::keep_cursor_hidden_over(GtkWidget* window) { blank_cursor(window, true); }

void WaylandShellServices::cover_display(GtkWindow* window, double x, double y) {
    vistrel::cover_display(window, x, y);
}

std::uint32_t WaylandShellServices::focus_time(GtkWidget*) { return GDK_CURRENT_TIME; }

void WaylandShellServices::hold_pointer() { PointerCatcher::instance().start(); }

void WaylandShellServices::drop_held_pointer() { PointerCatcher::instance().stop(); }

// The held events come in layout points, from the catcher's own thread.
void WaylandShellServices::hand_held_pointer_to(GtkWidget*, double left, double top, WindowPointerSink feed) {
    PointerCatcher::instance().hand_over([feed, left, top](const HeldPointerEvent& e) {
        post_to_main_loop([feed, e, left, top] { feed(e, e.x - left, e.y - top); });
    });
}

}  // namespace vistrel
