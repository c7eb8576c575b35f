/*
 * Reads a rectangle of a drawable from the X server and converts it to RGBA bytes. The
 * shared-memory route is tried first; if any step of it fails, the pixels stay empty and an
 * ordinary request follows. X errors arrive asynchronously, so each check of the last error comes
 * after a sync, and older errors are cleared before a route begins.
 */
#include "platform/linux/x11/drawable_pixels.hpp"

#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <string>

#include "platform/linux/x11/x11_connection.hpp"
#include "platform/pixel_buffers.hpp"

namespace vistrel {

void take_visual_masks(XImage* image, const Visual* visual) {
    // One mask already set means the image knows its own layout, and nothing is overwritten.
    if (image->red_mask || image->green_mask || image->blue_mask || !visual) return;
    image->red_mask = visual->red_mask;
    image->green_mask = visual->green_mask;
    image->blue_mask = visual->blue_mask;
}

std::vector<std::uint8_t> to_rgba(XImage* image) {
    const std::size_t w = image->width, h = image->height;
    std::vector<std::uint8_t> out = take_pixel_buffer(w * h * 4);
    std::uint8_t* dst = out.data();
    // The word trick below holds only for this exact layout; other depths, masks or byte orders go
    // through the slower loop.
    const bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
        image->blue_mask == 0xff && image->byte_order == LSBFirst;
    if (fast) {
        for (std::size_t y = 0; y < h; ++y) {
            // BGRX words to RGBA bytes: one byte swap and a shift per pixel.
            const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
            auto* out_row = reinterpret_cast<std::uint32_t*>(dst);
            for (std::size_t x = 0; x < w; ++x) out_row[x] = (__builtin_bswap32(row[x]) >> 8) | 0xff000000u;
            dst += w * 4;
        }
        return out;
    }
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
        // Without a mask there is no lowest bit to find, and the division below would be by zero.
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long max = mask >> shift;
        // Scales the field to the full byte range: for mask 0xf800 the shift is 11 and the maximum
        // 31, so 31 gives 255 and 16 gives 131.
        return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x, dst += 4) {
            unsigned long p = XGetPixel(image, static_cast<int>(x), static_cast<int>(y));
            dst[0] = channel(p, image->red_mask);
            dst[1] = channel(p, image->green_mask);
            dst[2] = channel(p, image->blue_mask);
            dst[3] = 255;
        }
    return out;
}

Outcome<RgbaImage> grab_drawable(Display* d, Drawable source, int x, int y, unsigned w, unsigned h) {
    RgbaImage result;
    result.width = w;
    result.height = h;
    int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    int depth = DefaultDepth(d, screen);
    if (XShmQueryExtension(d)) {
        XShmSegmentInfo shm{};
        XImage* image = XShmCreateImage(d, visual, depth, ZPixmap, nullptr, &shm, w, h);
        if (image) {
            shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
            if (shm.shmid >= 0) {
                shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
                shm.readOnly = False;
                clear_x11_error();
                // A true result from XShmAttach only says that the request was sent. The server's
                // refusal, as when it cannot reach this segment, shows up after the sync.
                bool attached = shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &shm);
                XSync(d, False);
                shmctl(shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
                if (attached && !last_x11_error()) {
                    bool got = XShmGetImage(d, source, image, x, y, AllPlanes);
                    XSync(d, False);
                    take_visual_masks(image, visual);
                    // The pixels are copied out here, while the segment is still mapped.
                    if (got && !last_x11_error()) result.pixels = to_rgba(image);
                    // The server is made to detach before this side unmaps the memory.
                    XShmDetach(d, &shm);
                    XSync(d, False);
                }
                if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
            }
            // The memory belonged to the segment, not to the image, so the image must not keep a
            // pointer to it when destroyed.
            image->data = nullptr;
            XDestroyImage(image);
            // Empty pixels are the sign that shared memory did not work; the same result is then
            // filled by the request below.
            if (!result.pixels.empty()) return Outcome<RgbaImage>::ok(std::move(result));
        }
    }
    // Without shared memory (a remote server): an ordinary image request.
    clear_x11_error();
    XImage* image = XGetImage(d, source, x, y, w, h, AllPlanes, ZPixmap);
    XSync(d, False);
    // A failed request can give no image at all, or leave an error behind with one; either counts
    // as refusal, and an image that did arrive is still freed.
    if (!image || last_x11_error()) {
        if (image) XDestroyImage(image);
        return Outcome<RgbaImage>::fail("the X server refused the screen image (error " +
                                        std::to_string(last_x11_error()) + ")");
    }
    take_visual_masks(image, visual);
    result.pixels = to_rgba(image);
    XDestroyImage(image);
    return Outcome<RgbaImage>::ok(std::move(result));
}

}  // namespace vistrel
