#include "platform/linux/x11/x11_capture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cmath>
#include <cstdint>
#include <mutex>

#include "platform/linux/x11/drawable_pixels.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "util/memory.hpp"

namespace vistrel {
namespace {

// One connection with one attached shared-memory segment, kept for every capture of pixels: the X
// server writes into pages that are already mapped on both sides, instead of a fresh segment per
// picture (a page fault per 4 KB page on each side costs ten times the copy itself). Its memory, the
// largest picture read so far, shared with the X server, is the price; the overlay's whole-display
// picture does not come through it (see hold). Captures through it take turns.
// The same connection owns the pixmaps of held pictures (ScreenPicture), which live as long as it.
class SharedGrabber {
public:
    // The pixels of the rectangle, or nothing when this path is unavailable (the caller then takes
    // the ordinary per-call path, which reports the errors).
    std::optional<Outcome<RgbaImage>> grab(const std::string& name, const Bounds& area, double scale) {
        std::lock_guard lock(mutex_);
        if (!ready(name)) return std::nullopt;
        auto rect = device_rect(area, scale);
        if (!rect) return Outcome<RgbaImage>::fail(rect.error);
        return read(DefaultRootWindow(display_), *rect.value);
    }

    // The rectangle's picture copied by the X server into a pixmap of its own, its pixels read only
    // when asked for; nothing when this path is unavailable.
    std::optional<Outcome<std::shared_ptr<const ScreenPicture>>> hold(const std::string& name, const Bounds& area,
                                                                      double scale) {
        using R = Outcome<std::shared_ptr<const ScreenPicture>>;
        std::lock_guard lock(mutex_);
        if (!ready(name)) return std::nullopt;
        auto rect = device_rect(area, scale);
        if (!rect) return R::fail(rect.error);
        const Rect r = *rect.value;
        const Window root = DefaultRootWindow(display_);
        Pixmap pixmap = XCreatePixmap(display_, root, r.width, r.height, static_cast<unsigned>(depth_));
        XGCValues values{};
        values.subwindow_mode = IncludeInferiors;  // what the windows on the screen show, not the bare root
        // No GraphicsExpose or NoExpose event for the copy: nothing reads events on this long-lived
        // connection, so each one would stay queued for the life of the process.
        values.graphics_exposures = False;
        GC gc = XCreateGC(display_, pixmap, GCSubwindowMode | GCGraphicsExposures, &values);
        XCopyArea(display_, root, pixmap, gc, r.x, r.y, r.width, r.height, 0, 0);
        XFreeGC(display_, gc);
        // The server copies while the caller builds its window; the picture's first use waits for it.
        XFlush(display_);
        const std::uint64_t generation = generation_;
        ScreenPicture::ServerCopy copy;
        copy.pixmap = pixmap;
        copy.settle = [this, generation] { return settle(generation); };
        copy.read = [this, pixmap, r, generation] {
            return read_pixmap(pixmap, Rect{0, 0, r.width, r.height}, generation);
        };
        copy.read_area = [this, pixmap, generation](std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                                    std::uint32_t h) {
            return read_pixmap(pixmap, Rect{int(x), int(y), w, h}, generation);
        };
        copy.release = [this, pixmap, generation] { free_pixmap(pixmap, generation); };
        return R::ok(std::make_shared<const ScreenPicture>(r.width, r.height, std::move(copy)));
    }

private:
    struct Rect {
        int x = 0, y = 0;
        unsigned width = 0, height = 0;
    };

    // The area in device pixels, checked against the screen.
    Outcome<Rect> device_rect(const Bounds& area, double scale) {
        int x = static_cast<int>(std::lround(area.x * scale));
        int y = static_cast<int>(std::lround(area.y * scale));
        long w = std::lround(area.width * scale), h = std::lround(area.height * scale);
        if (w <= 0 || h <= 0) return Outcome<Rect>::fail("Area size is invalid");
        if (x < 0 || y < 0 || x + w > root_width_ || y + h > root_height_) {
            refresh_root_size();
            if (x < 0 || y < 0 || x + w > root_width_ || y + h > root_height_)
                return Outcome<Rect>::fail("the area lies outside the screen");
        }
        return Outcome<Rect>::ok(Rect{x, y, static_cast<unsigned>(w), static_cast<unsigned>(h)});
    }

    // The pixels of a rectangle of a window or pixmap through the kept segment, or nothing when
    // the segment cannot take them.
    std::optional<Outcome<RgbaImage>> read(Drawable source, const Rect& r) {
        XImage* image = XShmCreateImage(display_, visual_, depth_, ZPixmap, nullptr, &shm_, r.width, r.height);
        if (!image) return std::nullopt;
        std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * r.height;
        if (bytes > capacity_ && !attach(bytes)) {
            XDestroyImage(image);
            return std::nullopt;
        }
        image->data = shm_.shmaddr;
        clear_x11_error();
        bool got = XShmGetImage(display_, source, image, r.x, r.y, AllPlanes);
        XSync(display_, False);
        std::optional<Outcome<RgbaImage>> out;
        if (got && !last_x11_error()) {
            take_visual_masks(image, visual_);
            RgbaImage result;
            result.width = r.width;
            result.height = r.height;
            result.pixels = to_rgba(image);
            out = Outcome<RgbaImage>::ok(std::move(result));
        } else {
            // A screen change or a lost segment: a fresh segment next time. The connection stays,
            // as windows of this program may be drawing from the pixmaps it holds.
            detach();
            refresh_root_size();
        }
        image->data = nullptr;
        XDestroyImage(image);
        return out;
    }

    // Whether the server has made the pixmaps asked for so far, once it has: a pixmap is used by
    // other connections (the window's) only after this.
    bool settle(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (!display_ || generation != generation_) return false;
        clear_x11_error();
        XSync(display_, False);
        return !last_x11_error();
    }

    // A rectangle of a held picture's pixmap (in its own pixels).
    Outcome<RgbaImage> read_pixmap(Pixmap pixmap, const Rect& area, std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (!display_ || generation != generation_)
            return Outcome<RgbaImage>::fail("the X server no longer holds the picture");
        if (auto shared = read(pixmap, area)) return std::move(*shared);
        return grab_drawable(display_, pixmap, area.x, area.y, area.width, area.height);
    }

    void free_pixmap(Pixmap pixmap, std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (!display_ || generation != generation_) return;  // went with its connection
        XFreePixmap(display_, pixmap);
        XFlush(display_);
    }

public:
    std::size_t events_waiting() {
        std::lock_guard lock(mutex_);
        if (!display_) return 0;
        XSync(display_, False);
        return static_cast<std::size_t>(XEventsQueued(display_, QueuedAlready));
    }

private:
    bool ready(const std::string& name) {
        if (display_ && name == name_) return true;
        close();
        if (failed_ && name == name_) return false;
        name_ = name;
        failed_ = true;
        display_ = open_own_connection(name);
        if (!display_) return false;
        if (!XShmQueryExtension(display_)) {
            close();
            return false;
        }
        int screen = DefaultScreen(display_);
        visual_ = DefaultVisual(display_, screen);
        depth_ = DefaultDepth(display_, screen);
        refresh_root_size();
        failed_ = false;
        return true;
    }

    void refresh_root_size() {
        XWindowAttributes root{};
        XGetWindowAttributes(display_, DefaultRootWindow(display_), &root);
        root_width_ = root.width;
        root_height_ = root.height;
    }

    bool attach(std::size_t bytes) {
        detach();
        shm_ = XShmSegmentInfo{};
        shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shm_.shmid < 0) return false;
        shm_.shmaddr = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        if (shm_.shmaddr == reinterpret_cast<char*>(-1)) {
            shmctl(shm_.shmid, IPC_RMID, nullptr);
            shm_.shmaddr = nullptr;
            return false;
        }
        prefault_for_writing(shm_.shmaddr, bytes);
        clear_x11_error();
        bool attached = XShmAttach(display_, &shm_);
        XSync(display_, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        if (!attached || last_x11_error()) {
            shmdt(shm_.shmaddr);
            shm_.shmaddr = nullptr;
            return false;
        }
        capacity_ = bytes;
        return true;
    }

    void detach() {
        if (!shm_.shmaddr) return;
        if (display_) {
            XShmDetach(display_, &shm_);
            XSync(display_, False);
        }
        shmdt(shm_.shmaddr);
        shm_.shmaddr = nullptr;
        capacity_ = 0;
    }

    void close() {
        detach();
        if (!display_) return;
        ++generation_;  // the pixmaps of held pictures end with the connection
        close_own_connection(display_);
        display_ = nullptr;
    }

    std::mutex mutex_;
    std::string name_;
    bool failed_ = false;
    Display* display_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int root_width_ = 0, root_height_ = 0;
    XShmSegmentInfo shm_{};
    std::size_t capacity_ = 0;
    std::uint64_t generation_ = 0;  // of the connection
};

SharedGrabber& shared_grabber() {
    static auto* grabber = new SharedGrabber;  // kept to the end of the process
    return *grabber;
}

}  // namespace

std::optional<Outcome<RgbaImage>> capture_on_kept_connection(const std::string& display_name, const Bounds& area,
                                                             double scale) {
    return shared_grabber().grab(display_name, area, scale);
}

std::optional<Outcome<std::shared_ptr<const ScreenPicture>>> hold_on_kept_connection(const std::string& display_name,
                                                                                     const Bounds& area, double scale) {
    return shared_grabber().hold(display_name, area, scale);
}

std::size_t kept_connection_events_waiting() { return shared_grabber().events_waiting(); }

}  // namespace vistrel
