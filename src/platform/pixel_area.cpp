/*
 * Describes a rectangle of RGBA pixels by pointer, size and stride, over an image the area owns or
 * a larger one it shares.
 */
#include "platform/pixel_area.hpp"

#include <cstring>
#include <utility>

#include "platform/pixel_buffers.hpp"

namespace vistrel {

PixelView whole_view(const RgbaImage& image) {
    return {image.pixels.data(), image.width, image.height, std::size_t(image.width) * 4};
}

// The view is taken from own_, not from the parameter, whose pixels have been moved away; own_
// must stay declared before view_.
PixelArea::PixelArea(RgbaImage own) : own_(std::move(own)), view_(whole_view(own_)) {}

PixelArea::PixelArea(std::shared_ptr<const RgbaImage> picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                     std::uint32_t height)
    : shared_(std::move(picture)) {
    view_ = whole_view(*shared_);
    // The stride stays that of the whole picture: in one 100 pixels wide, x 10, y 2 starts at byte
    // 2 * 400 + 40 = 840.
    view_.data += y * view_.stride + std::size_t(x) * 4;
    view_.width = width;
    view_.height = height;
}

RgbaImage PixelArea::take() && {
    if (!shared_) return std::move(own_);
    return copy_pixels(view_);
}

RgbaImage copy_pixels(const PixelView& view) {
    RgbaImage out;
    out.width = view.width;
    out.height = view.height;
    out.pixels = take_pixel_buffer(std::size_t(view.width) * view.height * 4);
    const std::size_t row_bytes = std::size_t(view.width) * 4;
    for (std::uint32_t y = 0; y < view.height; ++y)
        std::memcpy(out.pixels.data() + y * row_bytes, view.row(y), row_bytes);
    return out;
}

}  // namespace vistrel
