#pragma once
// The desktop of an X11 session: XRandR monitors, root-window pictures (through shared memory where
// the server offers it, or kept by the server until asked for), the EWMH window stack,
// _NET_ACTIVE_WINDOW and the pointer. Each call opens its own connection to the X server, so calls
// from several threads never share one.
#include <cstddef>
#include <string>

#include "platform/desktop.hpp"

namespace vistrel {

class X11Desktop : public Desktop {
public:
    // `display_name` empty: the DISPLAY environment variable.
    explicit X11Desktop(std::string display_name = {}) : display_name_(std::move(display_name)) {}

    Outcome<std::vector<DisplayInfo>> displays() override;
    Outcome<RgbaImage> capture(const Bounds& area, double scale) override;
    // Held by the X server in a pixmap (its pixels read when asked for) where it can.
    Outcome<std::shared_ptr<const ScreenPicture>> capture_picture(const Bounds& area, double scale) override;
    Outcome<std::vector<WindowEntry>> windows_front_to_back() override;
    Outcome<WindowEntry> active_window() override;
    std::optional<std::pair<double, double>> pointer_position() override;
    bool can_capture_screen() override;

private:
    std::string display_name_;
};

// Device pixels per point of the desktop: what the shell sets (GDK's window scale), else the
// GDK_SCALE environment variable, else 1.
double desktop_scale();
void set_desktop_scale(double scale);

// Whether an X display can be named at all (DISPLAY set or a name given).
bool x11_display_named(const std::string& display_name = {});

// Events waiting unread on the connection kept for captures (0 without one). Nothing reads them
// there, so a capture must cause none.
std::size_t x11_capture_events_waiting();

}  // namespace vistrel
