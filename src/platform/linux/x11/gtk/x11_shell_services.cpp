/*
 * Turns requests made on GTK widgets into X11 calls, going through GDK for the display, window ids
 * and scale; a widget without an X11 window is skipped or gets a neutral value.
 */
#include "platform/linux/x11/gtk/x11_shell_services.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

#include "platform/desktop.hpp"
#include "platform/linux/x11/gtk/server_backdrop.hpp"

namespace vistrel {

// The X server counts hides per client, so each hide needs its own show.
void X11ShellServices::set_cursor_hidden(bool hidden, const std::vector<GtkWidget*>&) {
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    if (hidden)
        XFixesHideCursor(x, DefaultRootWindow(x));
    else
        XFixesShowCursor(x, DefaultRootWindow(x));
    // Xlib merely queues the request; unflushed, the cursor could change late.
    XFlush(x);
}

cairo_surface_t* X11ShellServices::server_backdrop(GtkWidget* window, const ScreenPicture& picture, double width) {
    // Unqualified, the name would find this method and recurse.
    return vistrel::server_backdrop(window, picture, width);
}

void X11ShellServices::release_drawing_memory() { release_x_upload_pool(); }

// The desktop tells our windows from others' by their ids while they exist.
void X11ShellServices::window_realized(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (window && GDK_IS_X11_WINDOW(window)) note_own_window(GDK_WINDOW_XID(window), true);
}

void X11ShellServices::window_unrealized(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    // The id is read from the window, so this must run before GTK destroys it.
    if (window && GDK_IS_X11_WINDOW(window)) note_own_window(GDK_WINDOW_XID(window), false);
}

std::uint32_t X11ShellServices::focus_time(GtkWidget* widget) {
    GdkWindow* window = gtk_widget_get_window(widget);
    return window && GDK_IS_X11_WINDOW(window) ? gdk_x11_get_server_time(window) : GDK_CURRENT_TIME;
}

// The held events come in root pixels.
void X11ShellServices::hand_held_pointer_to(GtkWidget* widget, double, double, WindowPointerSink feed) {
    GdkWindow* window = gtk_widget_get_window(widget);
    int left = 0, top = 0;
    if (window) gdk_window_get_origin(window, &left, &top);
    const double scale = window ? gdk_window_get_scale_factor(window) : 1;
    // Root pixels are divided by the scale before the origin, already in GDK units, is subtracted:
    // x 3000 at scale 2 with left 100 gives 1400. Values are copied because the sink outlives this
    // call.
    early_pointer_.release(
        [feed, left, top, scale](const HeldPointerEvent& e) { feed(e, e.x / scale - left, e.y / scale - top); });
}

}  // namespace vistrel
