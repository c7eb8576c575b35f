#pragma once
// The GTK side of a desktop back end: what the shell's windows need of the display server where
// desktops differ (X11, Wayland). One is chosen at start beside the `Desktop` of the same display;
// the shell asks it and never tests the display kind itself. Main thread only, unless said so.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/held_pointer.hpp"
#include "platform/key_combo.hpp"
#include "platform/shell.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _cairo_surface cairo_surface_t;

namespace vistrel {

class ScreenPicture;

class DesktopShellServices {
public:
    // A held pointer event in the points of the window it was handed to.
    using WindowPointerSink = std::function<void(const HeldPointerEvent& event, double x, double y)>;

    virtual ~DesktopShellServices() = default;

    // ---- the global shortcut ----
    // `on_press` runs on the main thread once per press of the bound combination.
    virtual void set_shortcut_handler(std::function<void()> on_press) = 0;
    virtual ShellError bind_shortcut(const KeyCombo& combo) = 0;
    virtual ShellError unbind_shortcut() = 0;
    virtual ShortcutStatus shortcut_status() = 0;
    // See Shell::set_up_desktop_shortcut.
    virtual ShellError set_up_desktop_shortcut(const std::string&) {
        return std::string("this desktop runs no command on a key for Vistrel");
    }
    virtual ShellError remove_desktop_shortcut() {
        return std::string("this desktop runs no command on a key for Vistrel");
    }

    // ---- the cursor ----
    // Hides or shows the pointer: over the whole screen, or over `own_windows` where the desktop
    // lets a program choose the pointer over its own windows only.
    virtual void set_cursor_hidden(bool hidden, const std::vector<GtkWidget*>& own_windows) = 0;
    // A window realized while the pointer is hidden: hidden over it too, where that is per window.
    virtual void keep_cursor_hidden_over(GtkWidget* window) = 0;

    // ---- covering the display ----
    // Asks for `window`, not yet realized, to cover the display at the desktop point (x, y) above
    // every other window; nothing where its position, size and keeping above already do that.
    virtual void cover_display(GtkWindow* window, double x, double y) = 0;

    // ---- the backdrop ----
    // A surface drawing `picture` from where the display server keeps it, its pixels mapped onto
    // `width` logical pixels; null where that cannot be (the shell then draws the picture's pixels).
    virtual cairo_surface_t* server_backdrop(GtkWidget* window, const ScreenPicture& picture, double width) = 0;
    // Gives back memory kept for drawing, once the program has no window left.
    virtual void release_drawing_memory() = 0;

    // ---- the window's life ----
    // The desktop tells the program's own windows from others' while they exist.
    virtual void window_realized(GtkWidget* window) = 0;
    virtual void window_unrealized(GtkWidget* window) = 0;
    // The time stamp that brings `window` forward.
    virtual std::uint32_t focus_time(GtkWidget* window) = 0;

    // ---- the overlay's own input (see Shell::hold_pointer) ----
    virtual void hold_pointer() = 0;
    virtual void drop_held_pointer() = 0;
    // Hands the pointer input held since the shortcut to `window`, just mapped with its top left at
    // the desktop point (left, top): `feed` receives each event, in window points, on the main thread.
    virtual void hand_held_pointer_to(GtkWidget* window, double left, double top, WindowPointerSink feed) = 0;
};

}  // namespace vistrel
