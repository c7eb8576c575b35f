/*
 * Turns a copied output buffer into the picture the user sees, by finding for each pixel of the
 * result the buffer pixel it came from.
 */
#include "platform/linux/wayland/output_transform.hpp"

#include <cstring>
#include <utility>

#include "platform/pixel_buffers.hpp"

namespace vistrel {

// Of the known values 0 to 7, the odd ones are the quarter turns.
bool swaps_sides(OutputTransform transform) { return transform >= 0 && transform <= 7 && (transform & 1); }

RgbaImage undo_output_transform(RgbaImage buffer, OutputTransform transform) {
    if (transform <= 0 || transform > 7) return buffer;
    const bool swapped = swaps_sides(transform);
    const std::size_t w = swapped ? buffer.height : buffer.width;  // as the user sees it
    const std::size_t h = swapped ? buffer.width : buffer.height;
    // Where the compositor put the user's pixel (x, y) in its buffer: the mirror first, then the
    // counter-clockwise rotation.
    auto source = [&](std::size_t x, std::size_t y) -> std::pair<std::size_t, std::size_t> {
        // The values 4 to 7 add a mirror to the rotation held in the low two bits.
        if (transform >= 4) x = w - 1 - x;
        switch (transform & 3) {
            // With transform 1, a 4x3 buffer gives a 3x4 picture whose pixel (0, 0) comes from
            // buffer pixel (0, 2).
            case 1: return {y, w - 1 - x};
            case 2: return {w - 1 - x, h - 1 - y};
            case 3: return {h - 1 - y, x};
            default: return {x, y};
        }
    };
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(w);
    out.height = static_cast<std::uint32_t>(h);
    out.pixels = take_pixel_buffer(w * h * 4);
    const std::uint8_t* from = buffer.pixels.data();
    std::uint8_t* to = out.pixels.data();
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            auto [bx, by] = source(x, y);
            // Rows are indexed by each image's own width, four bytes a pixel, with no padding
            // between rows.
            std::memcpy(to + (y * w + x) * 4, from + (by * buffer.width + bx) * 4, 4);
        }
    return out;
}

}  // namespace vistrel
