#pragma once
// The focused window as the accessibility bus (AT-SPI) tells it, on any desktop: the application
// with a top-level window (frame, window or dialog) in the ACTIVE state, with the application's
// name and the window's title. It knows no place on the screen, so it serves where nothing else
// says which window has the user's attention. Only applications that speak AT-SPI are seen (GTK,
// Qt, Firefox, Chromium, LibreOffice, Java with the bridge); the others leave the answer empty.
//
// The calls, all with short timeouts:
//   session bus: org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress() -> the accessibility bus
//   there: org.a11y.atspi.Registry /org/a11y/atspi/accessible/root
//          org.a11y.atspi.Accessible.GetChildren() -> the applications a(so)
//   each application's root and its children: GetChildren, GetRole() -> u, GetState() -> au,
//          the Name property; org.freedesktop.DBus.GetConnectionUnixProcessID(owner) -> pid
#include <chrono>
#include <optional>
#include <string>

#include "platform/desktop.hpp"

namespace vistrel {

// What the accessibility bus says of the active window.
struct AccessibleWindow {
    std::string application;  // the application's accessible name ("gedit", "Firefox"); may be empty
    std::string title;  // the window's accessible name
    std::optional<long> pid;  // of the application's connection to the accessibility bus
};

// The window as the rest of Vistrel sees it: the application's name, else its program's file
// name, as the owner (for the desktop-entry naming that follows), the program among its other
// names, `own` when it is this process's. Nothing when neither name is known.
std::optional<WindowEntry> accessible_window_entry(const AccessibleWindow& window,
                                                   const std::optional<std::string>& program, long own_pid);

// The longest the whole search may take; a hung application costs a fraction of it.
inline constexpr std::chrono::milliseconds kAccessibilitySearchWait{1000};

// The active window, or why none is known ("no application reports an active window").
Outcome<AccessibleWindow> accessible_active_window(std::chrono::milliseconds wait = kAccessibilitySearchWait);

// Whether this session has an accessibility bus to ask.
bool accessibility_bus_available();

// accessible_active_window() made a WindowEntry for this process (pid `own_pid`).
Outcome<WindowEntry> accessibility_focused_window(long own_pid);

}  // namespace vistrel
