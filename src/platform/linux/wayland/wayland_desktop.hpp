#pragma once
// The desktop of a Wayland session. Wayland shows a client no other client's windows and no global
// pointer, so each answer comes from what the compositor offers: outputs from wl_output and
// xdg-output, pictures from wlr-screencopy, windows from sway's or Hyprland's IPC, from a script
// run in KWin (kwin_windows.hpp) or from Vistrel's GNOME Shell extension (gnome_windows.hpp); the
// active window else from wlr-foreign-toplevel-management or the accessibility bus
// (atspi_focus.hpp), without a place. What nothing tells fails with a text that says so. Each call opens its own connection to the compositor, so calls from several threads
// never share one.
#include <optional>
#include <string>

#include "platform/desktop.hpp"

namespace vistrel {

class WaylandDesktop : public Desktop {
public:
    Outcome<std::vector<DisplayInfo>> displays() override;
    // The output holding the area is captured afresh and the area cut from it. Nothing is kept: a
    // selection on the open overlay is cut from the overlay's own frozen picture (commands/capture).
    Outcome<RgbaImage> capture(const Bounds& area, double scale) override;
    Outcome<std::vector<WindowEntry>> windows_front_to_back() override;
    Outcome<WindowEntry> active_window() override;
    WindowSource window_source() override;
    std::optional<std::string> enable_window_source() override;
    // In desktop points, as the compositor gives it: Hyprland tells it; elsewhere a short-lived
    // transparent layer surface per output learns it.
    std::optional<std::pair<double, double>> pointer_position() override;
    bool pointer_in_points() const override { return true; }
    std::optional<std::uint32_t> focused_display() override;
    // With wlr-screencopy there is no gate; the screenshot portal may be refused, and asking
    // again is taking a picture (the desktop then asks the user).
    bool can_capture_screen() override;
    bool request_screen_capture() override;
};

}  // namespace vistrel
