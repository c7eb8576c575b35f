#pragma once
// The desktop back end of the display GDK opened, chosen once at start: its `Desktop` for the core
// and its GTK-side services for the shell.
#include <gtk/gtk.h>

#include <memory>

#include "platform/desktop.hpp"
#include "platform/desktop_shell_services.hpp"

namespace vistrel {

struct DesktopBackEnd {
    std::unique_ptr<Desktop> desktop;
    std::unique_ptr<DesktopShellServices> services;
};

// Wayland's back end on a Wayland display, X11's otherwise (the application lets GDK open no other).
DesktopBackEnd choose_desktop_back_end(GdkDisplay* display);

}  // namespace vistrel
