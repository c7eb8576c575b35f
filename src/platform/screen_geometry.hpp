#pragma once
// Pure arithmetic of the overlay and the capture: which display is under the pointer, how a
// selection on the overlay page becomes a rectangle of the display, which window holds a point.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "records/records.hpp"

namespace vistrel {

// Round to nearest, halves away from zero, saturating at the type's ends; NaN gives 0.
std::int32_t round_to_i32(double value);
std::uint32_t round_to_u32(double value);

// A rectangle of a display in points, relative to its top-left corner: [left, right) x [top, bottom).
struct DisplayArea {
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const DisplayArea&) const = default;
};

inline constexpr const char* kAreaSizeInvalid = "Area size is invalid";

// The selection of the overlay page in display points: scaled from page pixels, rounded, each side
// at least one point, the start moved into the display and the end cut at its edge. Nothing when the
// result is empty (the selection lies wholly outside the display).
std::optional<DisplayArea> crop_area(const CropParams& crop, std::uint32_t display_width, std::uint32_t display_height);

// The first display holding the logical point (left and top edges inside, right and bottom outside).
std::optional<std::size_t> display_at(const std::vector<DisplayInfo>& displays, double x, double y);

// Device pixels per point that turn the pointer position (device pixels) into points: the scale
// of the first display flagged primary; with none flagged, that of the display whose device-pixel
// area holds the pointer, else of the first display; 1 with no display.
double pointer_scale(const std::vector<DisplayInfo>& displays, double pointer_x, double pointer_y);

// Whether the frontmost window fills the display from its top edge down (width is not compared).
bool fills_display_height(const Bounds& window, const DisplayInfo& display);

// The topmost window of a front-to-back list that holds the point, this process's own windows
// skipped (by what the desktop knows of them, never by a name: another program may be called so).
// The window as the pages see it: "Unknown" for an application without a name, "" for no title.
WindowInfo window_info(const WindowEntry& window);

std::optional<WindowInfo> window_at_point(const std::vector<WindowEntry>& windows, double x, double y);

}  // namespace vistrel
