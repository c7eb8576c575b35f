#pragma once
// wlr-screencopy: one output's picture, copied by the compositor into shared memory without asking
// the user (wlroots compositors).
#include <wayland-client.h>

#include "platform/desktop.hpp"
#include "platform/linux/wayland/outputs.hpp"

struct zwlr_screencopy_manager_v1;

namespace vistrel {

// The output as the user sees it (its transform undone), in device pixels.
Outcome<RgbaImage> screencopy_output(wl_display* display, zwlr_screencopy_manager_v1* screencopy, wl_shm* shm,
                                     const WaylandOutput& output);

}  // namespace vistrel
