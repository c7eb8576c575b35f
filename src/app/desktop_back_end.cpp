/*
 * Pairs the core's desktop with the GTK-side services according to the type of the GDK display, so
 * both halves use the same display system.
 */
#include "app/desktop_back_end.hpp"

#include "app/core_assembly.hpp"
#include "platform/linux/wayland/gtk/wayland_shell_services.hpp"
#include "platform/linux/x11/gtk/x11_shell_services.hpp"
#include "platform/linux/x11/x11_desktop.hpp"

// Last: Xlib's macros (Status, None, ...) would clash with the headers above.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

namespace vistrel {

DesktopBackEnd choose_desktop_back_end(GdkDisplay* display) {
    if (display && GDK_IS_WAYLAND_DISPLAY(display))
        return {make_desktop(DisplayKind::wayland), std::make_unique<WaylandShellServices>()};
    // Monitor 0's scale factor stands for the whole display; without that monitor the scale is
    // left alone. A null display skips this and still gets the X11 pair.
    if (display && GDK_IS_X11_DISPLAY(display))
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, 0))
            set_desktop_scale(gdk_monitor_get_scale_factor(monitor));
    return {make_desktop(DisplayKind::x11), std::make_unique<X11ShellServices>()};
}

}  // namespace vistrel
