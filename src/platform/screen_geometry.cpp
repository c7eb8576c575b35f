/*
 * Turns floating-point positions into display rectangles, list indices and scales, keeping no
 * state. A selection goes through crop_area, which scales and rounds it, then clamps each axis on
 * its own. The lookups walk their lists in order and stop at the first match, so list order
 * decides between overlapping entries.
 */
#include "platform/screen_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vistrel {
namespace {

template <class Int>
Int round_saturating(double value) {
    // NaN compares false with both limits, so without this test it would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    double r = std::round(value);  // halves away from zero
    if (r <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (r >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(r);
}

// One axis: start clamped into [0, size], end the smaller of size and start + length.
std::pair<std::uint32_t, std::uint32_t> clamp_axis(std::int32_t start, std::uint32_t length, std::uint32_t size) {
    // With 64-bit values `s + length` cannot wrap. For size 100, start 90 and length 20 give [90,
    // 100), while start 120 gives the empty [100, 100).
    std::uint64_t s = start < 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(start), size);
    std::uint64_t e = std::min<std::uint64_t>(size, s + length);
    return {static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(e)};
}

}  // namespace

std::int32_t round_to_i32(double value) { return round_saturating<std::int32_t>(value); }
std::uint32_t round_to_u32(double value) { return round_saturating<std::uint32_t>(value); }

std::optional<DisplayArea> crop_area(const CropParams& crop, std::uint32_t display_width,
                                     std::uint32_t display_height) {
    double sx = static_cast<double>(display_width) / crop.screen_width;
    double sy = static_cast<double>(display_height) / crop.screen_height;
    std::int32_t left = round_to_i32(crop.x * sx);
    std::int32_t top = round_to_i32(crop.y * sy);
    // At a scale of 2 a width of 0.2 becomes 0.4, rounds to 0 and is raised to 1. With sides of at
    // least 1, a range is empty only if its start is at or past the far edge.
    std::uint32_t w = std::max<std::uint32_t>(round_to_u32(crop.width * sx), 1);
    std::uint32_t h = std::max<std::uint32_t>(round_to_u32(crop.height * sy), 1);
    auto [l, r] = clamp_axis(left, w, display_width);
    auto [t, b] = clamp_axis(top, h, display_height);
    if (l >= r || t >= b) return std::nullopt;
    return DisplayArea{l, t, r, b};
}

std::optional<std::size_t> display_at(const std::vector<DisplayInfo>& displays, double x, double y) {
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const auto& d = displays[i];
        if (d.x <= x && x < static_cast<double>(d.x) + d.width && d.y <= y && y < static_cast<double>(d.y) + d.height)
            return i;
    }
    return std::nullopt;
}

double pointer_scale(const std::vector<DisplayInfo>& displays, double pointer_x, double pointer_y) {
    for (const auto& d : displays)
        if (d.primary) return d.scale;
    // No primary: the display whose area in device pixels holds the pointer sets the scale.
    for (const auto& d : displays) {
        double s = d.scale;
        // Origin and size both take the display's own scale: x = 1920, width 1280 and scale 2
        // cover 3840 up to 6400.
        if (d.x * s <= pointer_x && pointer_x < (d.x + double(d.width)) * s && d.y * s <= pointer_y &&
            pointer_y < (d.y + double(d.height)) * s)
            return s;
    }
    return displays.empty() ? 1.0 : displays.front().scale;
}

// The horizontal position is not compared either, so the caller has to pass the display that the
// window is on.
bool fills_display_height(const Bounds& window, const DisplayInfo& display) {
    return window.y <= display.y && window.height >= display.height;
}

WindowInfo window_info(const WindowEntry& window) {
    return WindowInfo{window.owner.value_or("Unknown"), window.title.value_or(""), window.names};
}

std::optional<WindowInfo> window_at_point(const std::vector<WindowEntry>& windows, double x, double y) {
    for (const auto& w : windows) {
        // A skipped window does not end the search: the one beneath it may still match. An unknown
        // layer is accepted, unknown bounds are not.
        if (w.own) continue;
        if (w.layer && *w.layer < 0) continue;
        if (!w.bounds) continue;
        const Bounds& b = *w.bounds;
        if (b.x <= x && x < b.x + b.width && b.y <= y && y < b.y + b.height) return window_info(w);
    }
    return std::nullopt;
}

}  // namespace vistrel
