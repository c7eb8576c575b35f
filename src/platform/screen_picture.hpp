#pragma once
// A picture of a display taken at one moment. Its pixels are either here already, or kept by the
// display server (on X11 a pixmap) and brought over only when someone asks for them: a window that
// draws the picture beneath its page needs no copy of it in this program.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/desktop.hpp"
#include "platform/pixel_area.hpp"

namespace vistrel {

class ScreenPicture {
public:
    using Pixels = Outcome<std::shared_ptr<const RgbaImage>>;
    using Reader = std::function<Outcome<RgbaImage>()>;

    // A picture that the display server keeps. Its copy may still be under way when the picture is
    // made: `settle` waits for it and tells whether it succeeded; `read` brings the pixels over and
    // `release` frees the server's copy.
    struct ServerCopy {
        std::uint64_t pixmap = 0;
        std::function<bool()> settle;
        Reader read;
        // Reads one rectangle (device pixels) alone; optional.
        std::function<Outcome<RgbaImage>(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)>
            read_area;
        std::function<void()> release;
    };

    explicit ScreenPicture(RgbaImage pixels);
    ScreenPicture(std::uint32_t width, std::uint32_t height, ServerCopy copy);
    ~ScreenPicture();
    ScreenPicture(const ScreenPicture&) = delete;
    ScreenPicture& operator=(const ScreenPicture&) = delete;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // The X server's pixmap holding the picture at its size in device pixels, once the server has
    // made it; 0 when there is none or it could not be made.
    std::uint64_t server_pixmap() const;
    // The pixels, read from the server on the first call; later calls give the same outcome.
    const Pixels& pixels() const;
    // Reads the pixels now, so that a selection made later is cut from memory at once (called off
    // the main thread while the user draws).
    void read_ahead() const;
    // The pixels of a rectangle of the picture (device pixels, within it): a part of the pixels once
    // they are here (no copy), else read alone from the server, so that a small selection of a
    // large display does not wait for the whole picture to come over.
    Outcome<PixelArea> area(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) const;

private:
    std::uint32_t width_ = 0, height_ = 0;
    ServerCopy copy_;
    mutable std::once_flag settle_once_;
    mutable bool settled_ = false;
    mutable std::once_flag read_once_;
    mutable Pixels pixels_;
    mutable std::atomic<bool> read_started_{false};
};

}  // namespace vistrel
