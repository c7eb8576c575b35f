#pragma once
// Shrinking screen pictures for the AI providers: area averaging, as a photo editor's "box" or
// "area" resampling does, so that thin text strokes fade evenly instead of breaking up.
#include <cstdint>

#include "platform/desktop.hpp"
#include "platform/pixel_area.hpp"

namespace vistrel {

// Each output pixel is the mean of the source area it covers, pixels cut by its edges counted
// by the share of them inside. Made for shrinking: `width` and `height` at most the source's (and at least
// 1). Channels are averaged as they are (screen pictures are opaque). An image the same size
// comes back as a copy.
RgbaImage scale_area_average(const PixelView& source, std::uint32_t width, std::uint32_t height);
inline RgbaImage scale_area_average(const RgbaImage& source, std::uint32_t width, std::uint32_t height) {
    return scale_area_average(whole_view(source), width, height);
}

}  // namespace vistrel
