#include "platform/screen_picture.hpp"

#include <utility>

namespace vistrel {

ScreenPicture::ScreenPicture(RgbaImage pixels) : width_(pixels.width), height_(pixels.height) {
    pixels_ = Pixels::ok(std::make_shared<const RgbaImage>(std::move(pixels)));
    std::call_once(read_once_, [] {});  // nothing left to read
}

ScreenPicture::ScreenPicture(std::uint32_t width, std::uint32_t height, std::uint64_t pixmap, Reader read,
                             std::function<void()> release)
    : width_(width), height_(height), pixmap_(pixmap), read_(std::move(read)), release_(std::move(release)) {}

ScreenPicture::~ScreenPicture() {
    if (release_) release_();
}

const ScreenPicture::Pixels& ScreenPicture::pixels() const {
    std::call_once(read_once_, [this] {
        auto image = read_ ? read_() : Outcome<RgbaImage>::fail("the picture has no pixels");
        if (image) pixels_ = Pixels::ok(std::make_shared<const RgbaImage>(std::move(*image.value)));
        else pixels_ = Pixels::fail(image.error);
    });
    return pixels_;
}

}  // namespace vistrel
