#pragma once
// The window report: the form in which the desktop's own code (Vistrel's KWin script, Vistrel's
// GNOME Shell extension) tells Vistrel about the windows, since Wayland tells no client:
//
//   {"windows": [  // from the bottom of the stack to the top
//     {"app_id": "org.kde.dolphin",    // desktop-file id, sandboxed or GTK application id; "" if none
//      "class": "dolphin", "instance": "dolphin",  // the window class (X11's WM_CLASS) and instance
//      "title": "Home — Dolphin", "pid": 1234,      // pid null where the desktop does not tell
//      "x": 0, "y": 0, "width": 800, "height": 600, // the frame, in desktop points
//      "stacking": 12,        // optional: the window's place in the stack, when the list is in another order
//      "shown": true,         // on the current desktop and activity, not minimized
//      "desktop_part": false, // the desktop's own surfaces: background, panels, notifications
//      "active": false}]}     // whether it has the keyboard focus
//
// or {"error": "..."} when the desktop's code failed. Reading it is pure, so it is tested on
// recorded reports.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace vistrel {

// How this process's own windows are known in a report: by pid, or, where the desktop tells no
// pid (KWin 5), by the application id this process gives its windows.
struct OwnProcess {
    long pid = -1;
    std::string app_id;
};

struct ReportedWindows {
    std::vector<WindowEntry> front_to_back;  // shown windows, desktop parts and own windows left out
    std::optional<WindowEntry> active;  // marked `own` when it is one of ours
};

// The file name of a process's program, which joins the window's other names as on X11.
using ProgramNameLookup = std::function<std::optional<std::string>(long pid)>;

// Reads a report's text. The owner is the application id, else the class, else the instance; the
// class, the instance and the program's name are among the other names. Fails with the report's
// own error, "the window report is not JSON", or "the window report is not understood" for any
// other shape.
Outcome<ReportedWindows> read_window_report(std::string_view text, const OwnProcess& own,
                                            const ProgramNameLookup& program_name = {});

}  // namespace vistrel
