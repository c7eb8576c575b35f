#pragma once
// The window stack of an X11 desktop: the client windows in stacking order and the one with the
// user's attention, from the EWMH window manager's lists or, without one, the server's own tree.
// Before Xlib, whose Status macro would rename the result type.
#include "platform/desktop.hpp"

#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace vistrel {

// On-screen client windows from the frontmost to the backmost, desktop and hidden ones left out,
// bounds in points (`scale` device pixels per point); nothing when the server lists none.
std::optional<std::vector<WindowEntry>> stacked_windows_front_to_back(Display* d, double scale);

// The window that has the user's attention (_NET_ACTIVE_WINDOW, else the keyboard focus), or its
// application's first large window; nothing when neither is there.
std::optional<WindowEntry> attended_window(Display* d, double scale);

}  // namespace vistrel
