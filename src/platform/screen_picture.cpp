/*
 * Serves the pixels of a picture from memory or from the display server, doing each slow step at
 * most once. server_pixmap() settles the server's copy, pixels() settles and then reads it, and
 * area() picks between a small read and the whole. The once-flags let several threads ask at the
 * same time: latecomers wait and see the first outcome, even a failure.
 */
#include "platform/screen_picture.hpp"

#include <utility>

namespace vistrel {

ScreenPicture::ScreenPicture(RgbaImage pixels) : width_(pixels.width), height_(pixels.height) {
    pixels_ = Pixels::ok(std::make_shared<const RgbaImage>(std::move(pixels)));
    // Uses up the flag; otherwise pixels() would run its reader, find no server copy and replace
    // the image with an error.
    std::call_once(read_once_, [] {});  // nothing left to read
    read_started_ = true;
}

ScreenPicture::ScreenPicture(std::uint32_t width, std::uint32_t height, ServerCopy copy)
    : width_(width), height_(height), copy_(std::move(copy)) {}

ScreenPicture::~ScreenPicture() {
    // Runs even if the copy was never settled or failed to settle.
    if (copy_.release) copy_.release();
}

std::uint64_t ScreenPicture::server_pixmap() const {
    if (!copy_.pixmap) return 0;
    std::call_once(settle_once_, [this] { settled_ = !copy_.settle || copy_.settle(); });
    return settled_ ? copy_.pixmap : 0;
}

const ScreenPicture::Pixels& ScreenPicture::pixels() const {
    std::call_once(read_once_, [this] {
        // Set before the slow read, so that area() on another thread joins this read.
        read_started_ = true;
        auto image = copy_.read && server_pixmap() ? copy_.read()
                                                   : Outcome<RgbaImage>::fail("the display server holds no picture");
        if (image)
            pixels_ = Pixels::ok(std::make_shared<const RgbaImage>(std::move(*image.value)));
        else
            pixels_ = Pixels::fail(image.error);
    });
    return pixels_;
}

void ScreenPicture::read_ahead() const { (void)pixels(); }

Outcome<PixelArea> ScreenPicture::area(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                       std::uint32_t height) const {
    // Subtracting avoids the wrap that `x + width` could have; `x > width_` must come first to
    // keep `width_ - x` from wrapping.
    if (!width || !height || x > width_ || y > height_ || width > width_ - x || height > height_ - y)
        return Outcome<PixelArea>::fail("the area lies outside the picture");
    // A read of the whole picture under way is waited for rather than done a second time.
    if (!read_started_ && copy_.read_area && server_pixmap()) {
        // The rectangle is not kept, and a failure here does not fall back to reading the whole
        // picture.
        auto alone = copy_.read_area(x, y, width, height);
        if (!alone) return Outcome<PixelArea>::fail(alone.error);
        return Outcome<PixelArea>::ok(PixelArea(std::move(*alone.value)));
    }
    const auto& whole = pixels();
    if (!whole) return Outcome<PixelArea>::fail(whole.error);
    return Outcome<PixelArea>::ok(PixelArea(*whole.value, x, y, width, height));
}

}  // namespace vistrel
