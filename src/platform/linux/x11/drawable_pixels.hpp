#pragma once
// Pixels of an X drawable (a window or a pixmap) as RGBA rows.
// Before Xlib, whose Status macro would rename the result type.
#include "platform/desktop.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace vistrel {

// An image read from a pixmap carries no colour masks (a pixmap has no visual): the screen's
// visual, which the pixmap was copied from, gives them.
void take_visual_masks(XImage* image, const Visual* visual);

// The image's pixels as RGBA rows, top to bottom.
std::vector<std::uint8_t> to_rgba(XImage* image);

// The pixels of a rectangle of a window or pixmap, through a fresh shared-memory segment or else an
// ordinary image request.
Outcome<RgbaImage> grab_drawable(Display* d, Drawable source, int x, int y, unsigned w, unsigned h);

}  // namespace vistrel
