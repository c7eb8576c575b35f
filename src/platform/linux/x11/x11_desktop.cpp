/*
 * Answers questions about monitors, windows, the pointer and screen pixels, mostly over a
 * connection opened for the one call and closed by X11Connection on every return path. Pictures
 * are first asked of the kept connection and take another route only when that one is unavailable.
 * displays() divides device pixels by desktop_scale() to get points, while capture() multiplies
 * points by the scale its caller passes, so both must use the same scale for an area to land where
 * it was chosen.
 */
#include "platform/linux/x11/x11_desktop.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

#include "platform/linux/x11/drawable_pixels.hpp"
#include "platform/linux/x11/window_stack.hpp"
#include "platform/linux/x11/x11_capture.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "platform/screen_picture.hpp"

namespace vistrel {
namespace {

// 0 means that no scale has been set; atomic because the setter and the readers may be on
// different threads.
std::atomic<double> g_scale{0.0};

std::string open_failure(const std::string& name) {
    if (!x11_display_named(name)) return "no X11 display: the DISPLAY environment variable is not set";
    const char* shown = name.empty() ? std::getenv("DISPLAY") : name.c_str();
    return std::string("cannot open X11 display ") + (shown ? shown : "");
}

}  // namespace

double desktop_scale() {
    double s = g_scale.load();
    if (s > 0) return s;
    // atoi keeps the leading whole number: "2" gives 2, "1.5" gives 1, and "abc" gives 0, which
    // falls through to 1.0.
    if (const char* env = std::getenv("GDK_SCALE")) {
        int v = std::atoi(env);
        if (v >= 1) return v;
    }
    return 1.0;
}

// Zero, a negative number or NaN is stored as 0.0, which withdraws an earlier setting and brings
// GDK_SCALE back into play.
void set_desktop_scale(double scale) { g_scale.store(scale > 0 ? scale : 0.0); }

std::size_t x11_capture_events_waiting() { return kept_connection_events_waiting(); }

bool x11_display_named(const std::string& display_name) {
    if (!display_name.empty()) return true;
    const char* env = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset.
    return env && *env;
}

Outcome<std::vector<DisplayInfo>> X11Desktop::displays() {
    using R = Outcome<std::vector<DisplayInfo>>;
    X11Connection c(display_name_);
    if (!c.get()) return R::fail(open_failure(display_name_));
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(c.get(), &event_base, &error_base)) return R::fail("the X server has no RandR extension");
    int n = 0;
    // True asks for active monitors only. The array belongs to Xlib's allocator and is released
    // after the loop has copied what it needs.
    XRRMonitorInfo* monitors = XRRGetMonitors(c.get(), c.root(), True, &n);
    if (!monitors) return R::fail("the X server listed no monitors");
    double scale = desktop_scale();
    std::vector<DisplayInfo> out;
    for (int i = 0; i < n; ++i) {
        const auto& m = monitors[i];
        DisplayInfo d;
        d.id = static_cast<std::uint32_t>(m.name);
        // The origin is rounded down and the size cut to whole points: at scale 2, a monitor at x
        // 1921 with width 1367 becomes x 960, width 683.
        d.x = static_cast<std::int32_t>(std::floor(m.x / scale));
        d.y = static_cast<std::int32_t>(std::floor(m.y / scale));
        d.width = static_cast<std::uint32_t>(m.width / scale);
        d.height = static_cast<std::uint32_t>(m.height / scale);
        d.scale = static_cast<float>(scale);
        d.primary = m.primary != 0;
        out.push_back(d);
    }
    XRRFreeMonitors(monitors);
    return R::ok(std::move(out));
}

Outcome<RgbaImage> X11Desktop::capture(const Bounds& area, double scale) {
    // This tests the optional, not the Outcome inside: a failure such as an area outside the
    // screen is returned as it is, and only an empty optional leads to the per-call connection
    // below.
    if (auto shared = capture_on_kept_connection(display_name_, area, scale)) return std::move(*shared);
    X11Connection c(display_name_);
    if (!c.get()) return Outcome<RgbaImage>::fail(open_failure(display_name_));
    // Each edge value is rounded by itself: at scale 1.5, x 100.5 becomes 151 (from 150.75) and
    // width 10.2 becomes 15 (from 15.3).
    int x = static_cast<int>(std::lround(area.x * scale));
    int y = static_cast<int>(std::lround(area.y * scale));
    long w = std::lround(area.width * scale), h = std::lround(area.height * scale);
    if (w <= 0 || h <= 0) return Outcome<RgbaImage>::fail("Area size is invalid");
    XWindowAttributes root{};
    XGetWindowAttributes(c.get(), c.root(), &root);
    // An XGetImage-style read of the root must lie wholly within it, otherwise the server answers
    // with a BadMatch error instead of pixels.
    if (x < 0 || y < 0 || x + w > root.width || y + h > root.height)
        return Outcome<RgbaImage>::fail("the area lies outside the screen");
    return grab_drawable(c.get(), c.root(), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

Outcome<std::shared_ptr<const ScreenPicture>> X11Desktop::capture_picture(const Bounds& area, double scale) {
    // As in capture(), a failed Outcome is passed on; the base class is asked only when the
    // optional is empty.
    if (auto held = hold_on_kept_connection(display_name_, area, scale)) return std::move(*held);
    return Desktop::capture_picture(area, scale);
}

Outcome<std::vector<WindowEntry>> X11Desktop::windows_front_to_back() {
    using R = Outcome<std::vector<WindowEntry>>;
    X11Connection c(display_name_);
    if (!c.get()) return R::fail(open_failure(display_name_));
    auto windows = stacked_windows_front_to_back(c.get(), desktop_scale());
    if (!windows) return R::fail("CGWindowListCopyWindowInfo returned null");
    return R::ok(std::move(*windows));
}

Outcome<WindowEntry> X11Desktop::active_window() {
    using R = Outcome<WindowEntry>;
    X11Connection c(display_name_);
    if (!c.get()) return R::fail(open_failure(display_name_));
    if (auto window = attended_window(c.get(), desktop_scale())) return R::ok(std::move(*window));
    return R::fail("Failed to get active window: ()");
}

std::optional<std::pair<double, double>> X11Desktop::pointer_position() {
    X11Connection c(display_name_);
    if (!c.get()) return std::nullopt;
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // False means that the pointer is on another screen of this display, so there is no position
    // on this root.
    if (!XQueryPointer(c.get(), c.root(), &root_return, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    // Root coordinates in device pixels, not divided by desktop_scale().
    return std::pair<double, double>{rx, ry};
}

bool X11Desktop::can_capture_screen() {
    X11Connection c(display_name_);
    if (!c.get()) return false;
    // Reads a single pixel at the top left corner as a trial, without touching the kept connection
    // or its segment.
    return grab_drawable(c.get(), c.root(), 0, 0, 1, 1).value.has_value();
}

}  // namespace vistrel
