#include "platform/screen_picture.hpp"

#include <utility>

namespace vistrel {

ScreenPicture::ScreenPicture(RgbaImage pixels) : width_(pixels.width), height_(pixels.height) {
    pixels_ = Pixels::ok(std::make_shared<const RgbaImage>(std::move(pixels)));
    std::call_once(read_once_, [] {});  // nothing left to read
}

ScreenPicture::ScreenPicture(std::uint32_t width, std::uint32_t height, ServerCopy copy)
    : width_(width), height_(height), copy_(std::move(copy)) {}

ScreenPicture::~ScreenPicture() {
    if (copy_.release) copy_.release();
}

std::uint64_t ScreenPicture::server_pixmap() const {
    if (!copy_.pixmap) return 0;
    std::call_once(settle_once_, [this] { settled_ = !copy_.settle || copy_.settle(); });
    return settled_ ? copy_.pixmap : 0;
}

const ScreenPicture::Pixels& ScreenPicture::pixels() const {
    std::call_once(read_once_, [this] {
        auto image = copy_.read && server_pixmap() ? copy_.read()
                                                   : Outcome<RgbaImage>::fail("the display server holds no picture");
        if (image) pixels_ = Pixels::ok(std::make_shared<const RgbaImage>(std::move(*image.value)));
        else pixels_ = Pixels::fail(image.error);
    });
    return pixels_;
}

}  // namespace vistrel
