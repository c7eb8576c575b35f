#pragma once
// Who a client window belongs to: its application's names, its title, its process, and whether it is
// one of this process's own windows.
// Before Xlib, whose Status macro would rename the result type.
#include "platform/desktop.hpp"

#include <X11/Xlib.h>

namespace vistrel {

// The window's owner, other names, title and `own`; no bounds.
WindowEntry identify_window(Display* d, Window w);

}  // namespace vistrel
