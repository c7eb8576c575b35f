#pragma once
// One whole-display capture by the application's own path (pixels -> PNG -> base64), timed; shared
// by the X11 and the Wayland capture benchmarks.
#include <cstdint>
#include <cstdio>

#include "commands/capture.hpp"
#include "timing.hpp"

namespace vistrel::bench {

// Milliseconds taken to capture display `id`, with the base64 text's size in `png_base64`; a
// negative number (the reason printed) when the capture failed.
inline double time_our_capture(Desktop& desktop, std::uint32_t id, std::size_t& png_base64) {
    auto start = Clock::now();
    auto shot = do_capture_screen_by_id(desktop, id);
    double taken = ms_since(start);
    if (!shot) {
        std::fprintf(stderr, "capture failed: %s\n", shot.error.c_str());
        return -1;
    }
    png_base64 = shot.value->base64_image.size();
    return taken;
}

}  // namespace vistrel::bench
