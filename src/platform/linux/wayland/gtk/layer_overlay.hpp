#pragma once
// The overlay's surface on Wayland: a layer-shell surface on the overlay layer of one output,
// anchored to its four edges with the keyboard to itself, where the compositor offers layer-shell
// (wlroots, KDE Plasma); a fullscreen window on that output otherwise (GNOME). Main thread only.
#include <gtk/gtk.h>

namespace vistrel {

// Call before the window is realized. (x, y) is a point of the output, in desktop points.
void cover_display(GtkWindow* window, double x, double y);

// Shows no pointer over the window (Wayland lets a client choose the pointer over its own windows
// only), or the default pointer again.
void blank_cursor(GtkWidget* window, bool hidden);

}  // namespace vistrel
