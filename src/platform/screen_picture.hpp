#pragma once
// A picture of a display taken at one moment. Its pixels are either here already, or kept by the
// display server (on X11 a pixmap) and brought over only when someone asks for them: a window that
// draws the picture beneath its page needs no copy of it in this program.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/desktop.hpp"

namespace vistrel {

class ScreenPicture {
public:
    using Pixels = Outcome<std::shared_ptr<const RgbaImage>>;
    using Reader = std::function<Outcome<RgbaImage>()>;

    explicit ScreenPicture(RgbaImage pixels);
    // A picture that the X server keeps in `pixmap`: `read` brings its pixels over, `release` frees it.
    ScreenPicture(std::uint32_t width, std::uint32_t height, std::uint64_t pixmap, Reader read,
                  std::function<void()> release);
    ~ScreenPicture();
    ScreenPicture(const ScreenPicture&) = delete;
    ScreenPicture& operator=(const ScreenPicture&) = delete;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // The X server's pixmap holding the picture at its size in device pixels; 0 when there is none.
    std::uint64_t server_pixmap() const { return pixmap_; }
    // The pixels, read from the server on the first call; later calls give the same outcome.
    const Pixels& pixels() const;

private:
    std::uint32_t width_ = 0, height_ = 0;
    std::uint64_t pixmap_ = 0;
    Reader read_;
    std::function<void()> release_;
    mutable std::once_flag read_once_;
    mutable Pixels pixels_;
};

}  // namespace vistrel
