#pragma once
// A rectangle of a picture's pixels, read where they lie: a selection of a whole-display picture
// that is shrunk for a provider needs no copy of its tens of megabytes first.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/desktop.hpp"

namespace vistrel {

// Rows of RGBA pixels, `stride` bytes apart; valid as long as what holds them.
struct PixelView {
    const std::uint8_t* data = nullptr;
    std::uint32_t width = 0, height = 0;
    std::size_t stride = 0;

    const std::uint8_t* row(std::uint32_t y) const { return data + y * stride; }
};

// The whole of an image.
PixelView whole_view(const RgbaImage& image);

// The pixels of an area: read for it alone (`own`), or a part of a picture shared with others.
class PixelArea {
public:
    explicit PixelArea(RgbaImage own);
    // The rectangle (within `picture`) of the shared picture.
    PixelArea(std::shared_ptr<const RgbaImage> picture, std::uint32_t x, std::uint32_t y, std::uint32_t width,
              std::uint32_t height);
    // The view points into what the area holds: moved, never copied.
    PixelArea(PixelArea&&) = default;
    PixelArea& operator=(PixelArea&&) = default;
    PixelArea(const PixelArea&) = delete;
    PixelArea& operator=(const PixelArea&) = delete;

    std::uint32_t width() const { return view_.width; }
    std::uint32_t height() const { return view_.height; }
    const PixelView& view() const { return view_; }
    // The area as an image of its own: moved out when it is one, else copied.
    RgbaImage take() &&;

private:
    RgbaImage own_;
    std::shared_ptr<const RgbaImage> shared_;
    PixelView view_;
};

// A copy of the viewed pixels as an image of their own.
RgbaImage copy_pixels(const PixelView& view);

}  // namespace vistrel
