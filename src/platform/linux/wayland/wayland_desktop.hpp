#pragma once
// The desktop of a Wayland session. Wayland shows a client no other client's windows and no global
// pointer, so each answer comes from what the compositor offers: outputs from wl_output and
// xdg-output, pictures from wlr-screencopy, windows from sway's or Hyprland's IPC, or else from
// wlr-foreign-toplevel-management (the activated window only). What nothing tells fails with a text
// that says so. Each call opens its own connection to the compositor, so calls from several threads
// never share one.
#include <mutex>
#include <optional>
#include <string>

#include "platform/desktop.hpp"

namespace vistrel {

class WaylandDesktop : public Desktop {
public:
    Outcome<std::vector<DisplayInfo>> displays() override;
    // A whole output is captured afresh and kept as the frozen picture; a part of an output is cut
    // from that picture (taken again when there is none yet), because the screen itself now shows
    // the overlay: the user's selection is on the frozen picture.
    Outcome<RgbaImage> capture(const Bounds& area, double scale) override;
    Outcome<std::vector<WindowEntry>> windows_front_to_back() override;
    Outcome<WindowEntry> active_window() override;
    // In desktop points (no output is flagged primary, so the overlay's primary scale is 1):
    // Hyprland tells it; elsewhere a short-lived transparent layer surface per output learns it.
    std::optional<std::pair<double, double>> pointer_position() override;
    std::optional<std::uint32_t> focused_display() override;
    // With wlr-screencopy there is no gate; the screenshot portal may be refused, and asking
    // again is taking a picture (the desktop then asks the user).
    bool can_capture_screen() override;
    bool request_screen_capture() override;

private:
    struct Frozen {
        std::uint32_t display_id = 0;
        RgbaImage image;
    };
    std::mutex frozen_mutex_;
    std::optional<Frozen> frozen_;
};

}  // namespace vistrel
