/*
 * Copies one output's picture into memory shared with the compositor and turns it into an upright
 * RGBA image. The work follows the protocol's order: ask for a frame, learn the buffer's format
 * and size, allocate a matching buffer, request the copy, then dispatch events until the frame is
 * ready or has failed. The listener callbacks write into one FrameState on the caller's stack,
 * which screencopy_output() reads between those steps. The pixels are converted while the buffer
 * is still mapped, and the output's transform is undone last.
 */
#include "platform/linux/wayland/screencopy.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/wayland/output_transform.hpp"
#include "platform/pixel_buffers.hpp"
#include "wlr-screencopy-unstable-v1-client.h"

namespace vistrel {
namespace {

// Owns a memory mapping and the wl_buffer made from it. A failed step in the constructor leaves
// buffer() null, which the caller must check before using data(). Copying is disabled because two
// owners would unmap and destroy the same resources twice.
class ShmBuffer {
public:
    ShmBuffer(wl_shm* shm, std::uint32_t format, std::int32_t width, std::int32_t height, std::int32_t stride) {
        size_ = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
        int fd = memfd_create("vistrel-screencopy", MFD_CLOEXEC);
        if (fd < 0) return;
        if (ftruncate(fd, static_cast<off_t>(size_)) == 0) {
            void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED) {
                data_ = static_cast<std::uint8_t*>(mapped);
                wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size_));
                buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
                // The buffer keeps the pool's memory alive on the compositor's side, so the pool
                // itself can go at once.
                wl_shm_pool_destroy(pool);
            }
        }
        // The mapping and the pool hold their own references to the memory, so the descriptor is
        // closed whether or not the steps above succeeded.
        close(fd);
    }
    ~ShmBuffer() {
        if (buffer_) wl_buffer_destroy(buffer_);
        if (data_) munmap(data_, size_);
    }
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    wl_buffer* buffer() const { return buffer_; }
    const std::uint8_t* data() const { return data_; }

private:
    std::size_t size_ = 0;
    std::uint8_t* data_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};

struct FrameState {
    // Needed beside `format`, whose initial 0 is itself a valid wl_shm format (ARGB8888) and
    // cannot mean "nothing described yet".
    bool offered = false;  // a shared-memory buffer was described
    std::uint32_t format = 0;
    std::int32_t width = 0, height = 0, stride = 0;
    std::uint32_t flags = 0;
    bool ready = false, failed = false;
};

void on_frame_buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width,
                     std::uint32_t height, std::uint32_t stride) {
    auto* f = static_cast<FrameState*>(data);
    f->offered = true;
    f->format = format;
    f->width = static_cast<std::int32_t>(width);
    f->height = static_cast<std::int32_t>(height);
    f->stride = static_cast<std::int32_t>(stride);
}
void on_frame_flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<FrameState*>(data)->flags = flags;
}
void on_frame_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {
    static_cast<FrameState*>(data)->ready = true;
}
void on_frame_failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->failed = true; }
// The three null entries belong to events added after version 1 of the protocol. Connection binds
// the manager at version 1, so they do not arrive; raising that version means filling them in
// first.
constexpr zwlr_screencopy_frame_v1_listener kFrameListener{
    on_frame_buffer, on_frame_flags, on_frame_ready, on_frame_failed, nullptr, nullptr, nullptr};

// Shared-memory pixels in one of the 32-bit formats compositors offer, to RGBA rows top to bottom.
std::optional<std::vector<std::uint8_t>> to_rgba(const FrameState& f, const std::uint8_t* src) {
    // Little-endian words: [AX]RGB8888 is B,G,R,A in memory; [AX]BGR8888 is R,G,B,A.
    bool bgr_in_memory = f.format == WL_SHM_FORMAT_ARGB8888 || f.format == WL_SHM_FORMAT_XRGB8888;
    bool rgb_in_memory = f.format == WL_SHM_FORMAT_ABGR8888 || f.format == WL_SHM_FORMAT_XBGR8888;
    if (!bgr_in_memory && !rgb_in_memory) return std::nullopt;
    const std::size_t w = f.width, h = f.height;
    std::vector<std::uint8_t> out = take_pixel_buffer(w * h * 4);
    // With Y_INVERT the first row in memory is the bottom of the picture, so rows are read
    // backwards: for a height of 1080, output row 0 comes from source row 1079. Source rows are
    // `stride` bytes apart and may carry padding, while output rows are packed at w * 4 bytes.
    const bool flipped = f.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = src + (flipped ? h - 1 - y : y) * static_cast<std::size_t>(f.stride);
        std::uint8_t* dst = out.data() + y * w * 4;
        if (rgb_in_memory) {
            std::memcpy(dst, row, w * 4);
            // The X formats leave the fourth byte undefined, so alpha is forced to opaque for all
            // four formats.
            for (std::size_t x = 0; x < w; ++x) dst[x * 4 + 3] = 255;
        } else {
            for (std::size_t x = 0; x < w; ++x) {
                dst[x * 4 + 0] = row[x * 4 + 2];
                dst[x * 4 + 1] = row[x * 4 + 1];
                dst[x * 4 + 2] = row[x * 4 + 0];
                dst[x * 4 + 3] = 255;
            }
        }
    }
    return out;
}

}  // namespace

Outcome<RgbaImage> screencopy_output(wl_display* display, zwlr_screencopy_manager_v1* screencopy, wl_shm* shm,
                                     const WaylandOutput& output) {
    using R = Outcome<RgbaImage>;
    if (!screencopy || !shm) return R::fail("this compositor offers no screen copy (wlr-screencopy)");
    FrameState state;
    // The 0 leaves the pointer out of the picture.
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(screencopy, 0, output.output);
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &state);
    wl_display_roundtrip(display);  // the buffer description
    std::optional<R> result;
    if (!state.offered || state.failed) {
        result = R::fail("the compositor refused to copy output " + output.name);
    } else {
        ShmBuffer buffer(shm, state.format, state.width, state.height, state.stride);
        if (!buffer.buffer()) {
            result = R::fail(std::string("cannot make a shared-memory buffer: ") + std::strerror(errno));
        } else {
            zwlr_screencopy_frame_v1_copy(frame, buffer.buffer());
            // Each dispatch blocks until events arrive. A negative result means the connection
            // broke; without the break the loop would spin forever, as neither flag could be set
            // any more.
            while (!state.ready && !state.failed)
                if (wl_display_dispatch(display) < 0) break;
            if (!state.ready) {
                result = R::fail("the compositor could not copy output " + output.name);
            } else if (auto pixels = to_rgba(state, buffer.data())) {
                RgbaImage image;
                image.width = static_cast<std::uint32_t>(state.width);
                image.height = static_cast<std::uint32_t>(state.height);
                image.pixels = std::move(*pixels);
                result = R::ok(undo_output_transform(std::move(image), output.transform));
            } else {
                result = R::fail("the compositor copies the screen in a pixel format Vistrel cannot read (" +
                                 std::to_string(state.format) + ")");
            }
        }
    }
    // Reached on each path after the frame was created, and before `state` goes out of scope,
    // since the listener holds a pointer to it. Each branch above has filled `result` by now.
    zwlr_screencopy_frame_v1_destroy(frame);
    return std::move(*result);
}

}  // namespace vistrel
