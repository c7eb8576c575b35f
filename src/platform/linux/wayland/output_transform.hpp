#pragma once
// A rotated or mirrored Wayland output: the compositor copies it as the panel's buffer shows it, and
// its picture as the user sees it is that buffer with the output's transform undone.
#include <cstdint>

#include "platform/desktop.hpp"

namespace vistrel {

// wl_output's transform: 0 normal, 1..3 rotated 90, 180, 270 degrees counter-clockwise, 4 mirrored
// about the vertical axis, 5..7 mirrored then rotated 90, 180, 270 degrees counter-clockwise.
using OutputTransform = std::int32_t;

// Whether the transform swaps the output's width and height (the 90 and 270 degree ones).
bool swaps_sides(OutputTransform transform);

// The picture as the user sees the output, from the buffer the compositor copied (rows top to
// bottom); the buffer itself when the transform is normal or unknown.
RgbaImage undo_output_transform(RgbaImage buffer, OutputTransform transform);

}  // namespace vistrel
