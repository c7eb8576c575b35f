#include "platform/linux/x11/x11_desktop.hpp"

#include <glib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/app_names.hpp"
#include "platform/executable.hpp"
#include "platform/pixel_buffers.hpp"
#include "platform/screen_picture.hpp"
#include "util/memory.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

std::atomic<double> g_scale{0.0};

// X errors of our own connections are recorded per thread instead of ending the process; errors of
// other connections (GDK's) go to the handler that was there before.
std::mutex g_connections_mutex;
std::set<Display*> g_connections;
XErrorHandler g_previous_handler = nullptr;
thread_local int t_last_error = 0;

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(g_connections_mutex);
        if (g_connections.count(display)) {
            t_last_error = event->error_code;
            return 0;
        }
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

class Connection {
public:
    explicit Connection(const std::string& name) {
        static std::once_flag once;
        std::call_once(once, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
        display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (display_) {
            std::lock_guard lock(g_connections_mutex);
            g_connections.insert(display_);
        }
    }
    ~Connection() {
        if (!display_) return;
        XCloseDisplay(display_);
        std::lock_guard lock(g_connections_mutex);
        g_connections.erase(display_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* get() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

private:
    Display* display_ = nullptr;
};

std::string open_failure(const std::string& name) {
    if (!x11_display_named(name)) return "no X11 display: the DISPLAY environment variable is not set";
    const char* shown = name.empty() ? std::getenv("DISPLAY") : name.c_str();
    return std::string("cannot open X11 display ") + (shown ? shown : "");
}

struct PropertyBytes {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    ~PropertyBytes() {
        if (data) XFree(data);
    }
};

bool read_property(Display* d, Window w, Atom property, Atom type, PropertyBytes& out) {
    unsigned long after = 0;
    t_last_error = 0;
    int status = XGetWindowProperty(d, w, property, 0, 1 << 20, False, type, &out.type, &out.format,
                                    &out.count, &after, &out.data);
    return status == Success && t_last_error == 0 && out.type != None && out.data;
}

std::vector<Window> window_list_property(Display* d, Window w, Atom property) {
    PropertyBytes p;
    std::vector<Window> out;
    if (read_property(d, w, property, XA_WINDOW, p) && p.format == 32) {
        auto* ids = reinterpret_cast<unsigned long*>(p.data);
        out.assign(ids, ids + p.count);
    }
    return out;
}

std::optional<std::vector<long>> cardinals(Display* d, Window w, Atom property) {
    PropertyBytes p;
    if (!read_property(d, w, property, XA_CARDINAL, p) || p.format != 32) return std::nullopt;
    auto* values = reinterpret_cast<long*>(p.data);
    return std::vector<long>(values, values + p.count);
}

std::optional<std::string> utf8_property(Display* d, Window w, Atom property, Atom type) {
    PropertyBytes p;
    if (!read_property(d, w, property, type, p) || p.format != 8) return std::nullopt;
    std::string text(reinterpret_cast<char*>(p.data), p.count);
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string out(valid);
    g_free(valid);
    return out;
}

std::optional<std::string> window_title(Display* d, Window w) {
    Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (auto t = utf8_property(d, w, net_wm_name, utf8)) return t;
    XTextProperty prop{};
    t_last_error = 0;
    if (!XGetWMName(d, w, &prop) || t_last_error || !prop.value) return std::nullopt;
    std::optional<std::string> out;
    char** list = nullptr;
    int n = 0;
    if (Xutf8TextPropertyToTextList(d, &prop, &list, &n) >= Success && n > 0 && list) out = list[0];
    if (list) XFreeStringList(list);
    XFree(prop.value);
    return out;
}

struct WindowClass {
    std::string instance, name;  // WM_CLASS: res_name, res_class
};

WindowClass window_class(Display* d, Window w) {
    WindowClass out;
    XClassHint hint{};
    t_last_error = 0;
    if (XGetClassHint(d, w, &hint) && !t_last_error) {
        if (hint.res_name) out.instance = hint.res_name;
        if (hint.res_class) out.name = hint.res_class;
    }
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return out;
}

// The pid of the client that made the window, as the X server knows it from the connection.
std::optional<pid_t> server_client_pid(Display* d, Window w) {
    int event_base = 0, error_base = 0;
    if (!XResQueryExtension(d, &event_base, &error_base)) return std::nullopt;
    XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    t_last_error = 0;
    if (XResQueryClientIds(d, 1, &spec, &count, &ids) != Success || t_last_error) return std::nullopt;
    std::optional<pid_t> out;
    for (long i = 0; i < count && !out; ++i)
        if (pid_t pid = XResGetClientPid(&ids[i]); pid > 0) out = pid;
    XResClientIdsDestroy(count, ids);
    return out;
}

bool on_this_machine(Display* d, Window w) {
    PropertyBytes p;
    if (!read_property(d, w, XA_WM_CLIENT_MACHINE, XA_STRING, p) || p.format != 8) return true;  // not told
    return std::string(reinterpret_cast<char*>(p.data), p.count) == g_get_host_name();
}

// Whether the server's numbers for client processes are ours: not when this process and the X
// server live in different pid namespaces. Asked once per display, with a resource of our own.
bool server_counts_our_pids(Display* d) {
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    const std::string display = DisplayString(d);
    {
        std::lock_guard lock(mutex);
        if (auto it = known.find(display); it != known.end()) return it->second;
    }
    Pixmap probe = XCreatePixmap(d, DefaultRootWindow(d), 1, 1, 1);
    bool ours = server_client_pid(d, probe) == getpid();
    XFreePixmap(d, probe);
    std::lock_guard lock(mutex);
    known[display] = ours;
    return ours;
}

// The window's process, by its number in our pid namespace. The window's own _NET_WM_PID is the
// number the client has in its namespace, which for a sandboxed (Flatpak) program is another
// process's number here; the server's view of the connection is taken instead, where it counts as
// we do.
std::optional<pid_t> window_pid(Display* d, Window w) {
    if (auto server = server_client_pid(d, w)) {
        if (server_counts_our_pids(d)) return server;
        return std::nullopt;
    }
    // A server without the X-Resource extension: the window's own word, for a local window.
    auto claimed = cardinals(d, w, XInternAtom(d, "_NET_WM_PID", False));
    if (!claimed || claimed->empty() || (*claimed)[0] <= 0 || !on_this_machine(d, w)) return std::nullopt;
    return static_cast<pid_t>((*claimed)[0]);
}

// The application's name (its desktop entry's, else its program's whole file name, else its
// class) and its other names: class, instance, desktop-file id, program file name.
void name_application(WindowEntry& e, const WindowClass& cls, std::optional<pid_t> pid) {
    const auto entry = desktop_entry_for(cls.name, cls.instance);
    const auto program = pid ? process_name(*pid) : std::nullopt;
    std::vector<std::string> names;
    if (entry) names.push_back(entry->name);
    if (program) names.push_back(*program);
    names.push_back(cls.name);
    names.push_back(cls.instance);
    if (entry) names.push_back(entry->id);
    for (const auto& name : names) {
        if (!e.owner) {
            gchar* valid = g_utf8_make_valid(name.c_str(), static_cast<gssize>(name.size()));
            if (*valid) e.owner = valid;
            g_free(valid);
            continue;
        }
        add_application_name(e, name);
    }
}

bool has_atom(Display* d, Window w, const char* property, const char* value) {
    PropertyBytes p;
    if (!read_property(d, w, XInternAtom(d, property, False), XA_ATOM, p) || p.format != 32) return false;
    Atom wanted = XInternAtom(d, value, False);
    auto* atoms = reinterpret_cast<Atom*>(p.data);
    return std::find(atoms, atoms + p.count, wanted) != atoms + p.count;
}

// Bounds of the window with its frame, in points; nothing when the window is gone or not shown.
std::optional<Bounds> frame_bounds(Display* d, Window root, Window w, double scale) {
    XWindowAttributes attrs{};
    t_last_error = 0;
    if (!XGetWindowAttributes(d, w, &attrs) || t_last_error) return std::nullopt;
    if (attrs.map_state != IsViewable) return std::nullopt;
    int rx = 0, ry = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child) || t_last_error) return std::nullopt;
    double left = 0, right = 0, top = 0, bottom = 0;
    if (auto e = cardinals(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False)); e && e->size() == 4) {
        left = (*e)[0], right = (*e)[1], top = (*e)[2], bottom = (*e)[3];
    }
    return Bounds{(rx - left) / scale, (ry - top) / scale, (attrs.width + left + right) / scale,
                  (attrs.height + top + bottom) / scale};
}

std::optional<WindowEntry> entry_for(Display* d, Window root, Window w, double scale) {
    if (has_atom(d, w, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP")) return std::nullopt;
    if (has_atom(d, w, "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN")) return std::nullopt;
    auto bounds = frame_bounds(d, root, w, scale);
    if (!bounds) return std::nullopt;
    WindowEntry e;
    auto pid = window_pid(d, w);
    name_application(e, window_class(d, w), pid);
    e.title = window_title(d, w);
    e.bounds = bounds;
    e.own = is_own_window(w) || pid == getpid();
    return e;
}

// The client window (the one with WM_STATE) at or below `w`, depth first.
Window find_client(Display* d, Window w, Atom wm_state, int depth = 0) {
    PropertyBytes p;
    if (read_property(d, w, wm_state, AnyPropertyType, p)) return w;
    if (depth > 3) return 0;
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    t_last_error = 0;
    if (!XQueryTree(d, w, &root_return, &parent, &children, &n) || t_last_error) return 0;
    Window found = 0;
    for (unsigned i = n; i-- > 0 && !found;) found = find_client(d, children[i], wm_state, depth + 1);
    if (children) XFree(children);
    return found;
}

// Client windows from the backmost to the frontmost: the window manager's stacking list, or, with
// no EWMH window manager, the server's own stacking order of top-level windows.
std::optional<std::vector<Window>> clients_back_to_front(Display* d, Window root) {
    auto stacked = window_list_property(d, root, XInternAtom(d, "_NET_CLIENT_LIST_STACKING", False));
    if (!stacked.empty()) return stacked;
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root_return, &parent, &children, &n)) return std::nullopt;
    Atom wm_state = XInternAtom(d, "WM_STATE", False);
    std::vector<Window> out;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes attrs{};
        t_last_error = 0;
        if (!XGetWindowAttributes(d, children[i], &attrs) || t_last_error) continue;
        if (attrs.map_state != IsViewable || attrs.c_class == InputOnly) continue;
        Window client = find_client(d, children[i], wm_state);
        out.push_back(client ? client : children[i]);
    }
    if (children) XFree(children);
    return out;
}

// An image read from a pixmap carries no colour masks (a pixmap has no visual): the screen's
// visual, which the pixmap was copied from, gives them.
void take_visual_masks(XImage* image, const Visual* visual) {
    if (image->red_mask || image->green_mask || image->blue_mask || !visual) return;
    image->red_mask = visual->red_mask;
    image->green_mask = visual->green_mask;
    image->blue_mask = visual->blue_mask;
}

std::vector<std::uint8_t> to_rgba(XImage* image) {
    const std::size_t w = image->width, h = image->height;
    std::vector<std::uint8_t> out = take_pixel_buffer(w * h * 4);
    std::uint8_t* dst = out.data();
    const bool fast = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                      image->green_mask == 0xff00 && image->blue_mask == 0xff &&
                      image->byte_order == LSBFirst;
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
        if (!mask) return 0;
        int shift = __builtin_ctzl(mask);
        unsigned long max = mask >> shift;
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

// The pixels of a rectangle of a window or pixmap, through a fresh shared-memory segment or else an
// ordinary image request.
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
                t_last_error = 0;
                bool attached = shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &shm);
                XSync(d, False);
                shmctl(shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach
                if (attached && !t_last_error) {
                    bool got = XShmGetImage(d, source, image, x, y, AllPlanes);
                    XSync(d, False);
                    take_visual_masks(image, visual);
                    if (got && !t_last_error) result.pixels = to_rgba(image);
                    XShmDetach(d, &shm);
                    XSync(d, False);
                }
                if (shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm.shmaddr);
            }
            image->data = nullptr;
            XDestroyImage(image);
            if (!result.pixels.empty()) return Outcome<RgbaImage>::ok(std::move(result));
        }
    }
    // Without shared memory (a remote server): an ordinary image request.
    t_last_error = 0;
    XImage* image = XGetImage(d, source, x, y, w, h, AllPlanes, ZPixmap);
    XSync(d, False);
    if (!image || t_last_error) {
        if (image) XDestroyImage(image);
        return Outcome<RgbaImage>::fail("the X server refused the screen image (error " +
                                        std::to_string(t_last_error) + ")");
    }
    take_visual_masks(image, visual);
    result.pixels = to_rgba(image);
    XDestroyImage(image);
    return Outcome<RgbaImage>::ok(std::move(result));
}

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
        t_last_error = 0;
        bool got = XShmGetImage(display_, source, image, r.x, r.y, AllPlanes);
        XSync(display_, False);
        std::optional<Outcome<RgbaImage>> out;
        if (got && !t_last_error) {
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
        t_last_error = 0;
        XSync(display_, False);
        return !t_last_error;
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
        display_ = XOpenDisplay(name.empty() ? nullptr : name.c_str());
        if (!display_) return false;
        {
            std::lock_guard connections(g_connections_mutex);
            g_connections.insert(display_);
        }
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
        t_last_error = 0;
        bool attached = XShmAttach(display_, &shm_);
        XSync(display_, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // freed once both sides detach
        if (!attached || t_last_error) {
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
        XCloseDisplay(display_);
        std::lock_guard connections(g_connections_mutex);
        g_connections.erase(display_);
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

double desktop_scale() {
    double s = g_scale.load();
    if (s > 0) return s;
    if (const char* env = std::getenv("GDK_SCALE")) {
        int v = std::atoi(env);
        if (v >= 1) return v;
    }
    return 1.0;
}

void set_desktop_scale(double scale) { g_scale.store(scale > 0 ? scale : 0.0); }

std::size_t x11_capture_events_waiting() { return shared_grabber().events_waiting(); }

bool x11_display_named(const std::string& display_name) {
    if (!display_name.empty()) return true;
    const char* env = std::getenv("DISPLAY");
    return env && *env;
}

Outcome<std::vector<DisplayInfo>> X11Desktop::displays() {
    using R = Outcome<std::vector<DisplayInfo>>;
    Connection c(display_name_);
    if (!c.get()) return R::fail(open_failure(display_name_));
    int event_base = 0, error_base = 0;
    if (!XRRQueryExtension(c.get(), &event_base, &error_base))
        return R::fail("the X server has no RandR extension");
    int n = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(c.get(), c.root(), True, &n);
    if (!monitors) return R::fail("the X server listed no monitors");
    double scale = desktop_scale();
    std::vector<DisplayInfo> out;
    for (int i = 0; i < n; ++i) {
        const auto& m = monitors[i];
        DisplayInfo d;
        d.id = static_cast<std::uint32_t>(m.name);
        d.x = static_cast<std::int32_t>(std::floor(m.x / scale));
        d.y = static_cast<std::int32_t>(std::floor(m.y / scale));
        d.width = static_cast<std::uint32_t>(m.width / scale);
        d.height = static_cast<std::uint32_t>(m.height / scale);
        d.scale = static_cast<float>(scale);
        d.primary = m.primary != 0;
        out.push_back(d);
    }
    XRRFreeMonitors(monitors);
    return R::ok(std::move(out));
}

Outcome<RgbaImage> X11Desktop::capture(const Bounds& area, double scale) {
    if (auto shared = shared_grabber().grab(display_name_, area, scale)) return std::move(*shared);
    Connection c(display_name_);
    if (!c.get()) return Outcome<RgbaImage>::fail(open_failure(display_name_));
    int x = static_cast<int>(std::lround(area.x * scale));
    int y = static_cast<int>(std::lround(area.y * scale));
    long w = std::lround(area.width * scale), h = std::lround(area.height * scale);
    if (w <= 0 || h <= 0) return Outcome<RgbaImage>::fail("Area size is invalid");
    XWindowAttributes root{};
    XGetWindowAttributes(c.get(), c.root(), &root);
    if (x < 0 || y < 0 || x + w > root.width || y + h > root.height)
        return Outcome<RgbaImage>::fail("the area lies outside the screen");
    return grab_drawable(c.get(), c.root(), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
}

Outcome<std::shared_ptr<const ScreenPicture>> X11Desktop::capture_picture(const Bounds& area, double scale) {
    if (auto held = shared_grabber().hold(display_name_, area, scale)) return std::move(*held);
    return Desktop::capture_picture(area, scale);
}

Outcome<std::vector<WindowEntry>> X11Desktop::windows_front_to_back() {
    using R = Outcome<std::vector<WindowEntry>>;
    Connection c(display_name_);
    if (!c.get()) return R::fail(open_failure(display_name_));
    auto clients = clients_back_to_front(c.get(), c.root());
    if (!clients) return R::fail("CGWindowListCopyWindowInfo returned null");
    double scale = desktop_scale();
    std::vector<WindowEntry> out;
    for (auto it = clients->rbegin(); it != clients->rend(); ++it)
        if (auto e = entry_for(c.get(), c.root(), *it, scale)) out.push_back(std::move(*e));
    return R::ok(std::move(out));
}

Outcome<WindowEntry> X11Desktop::active_window() {
    using R = Outcome<WindowEntry>;
    Connection c(display_name_);
    if (!c.get()) return R::fail(open_failure(display_name_));
    Display* d = c.get();
    double scale = desktop_scale();
    Window active = 0;
    auto listed = window_list_property(d, c.root(), XInternAtom(d, "_NET_ACTIVE_WINDOW", False));
    if (!listed.empty()) {
        active = listed[0];
    } else {
        // No EWMH window manager: the top-level client that holds the keyboard focus.
        int revert = 0;
        Window focus = 0;
        XGetInputFocus(d, &focus, &revert);
        Window w = focus;
        while (w && w != c.root() && w != PointerRoot) {
            Window root_return = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, w, &root_return, &parent, &children, &n)) break;
            if (children) XFree(children);
            if (parent == c.root()) break;
            w = parent;
        }
        if (w && w != c.root() && w != PointerRoot)
            active = find_client(d, w, XInternAtom(d, "WM_STATE", False));
        if (!active) active = (w == c.root() || w == PointerRoot) ? 0 : w;
    }
    auto large_enough = [](const WindowEntry& e) {
        return e.bounds && e.bounds->width >= 50 && e.bounds->height >= 50;
    };
    if (active) {
        if (auto e = entry_for(d, c.root(), active, scale); e && large_enough(*e)) return R::ok(*e);
        // The active application's first large window, front to back.
        Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
        auto pid = cardinals(d, active, pid_atom);
        if (pid && !pid->empty()) {
            if (auto clients = clients_back_to_front(d, c.root())) {
                for (auto it = clients->rbegin(); it != clients->rend(); ++it) {
                    auto other = cardinals(d, *it, pid_atom);
                    if (!other || other->empty() || (*other)[0] != (*pid)[0]) continue;
                    if (auto e = entry_for(d, c.root(), *it, scale); e && large_enough(*e)) return R::ok(*e);
                }
            }
        }
    }
    return R::fail("Failed to get active window: ()");
}

std::optional<std::pair<double, double>> X11Desktop::pointer_position() {
    Connection c(display_name_);
    if (!c.get()) return std::nullopt;
    Window root_return = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(c.get(), c.root(), &root_return, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    return std::pair<double, double>{rx, ry};
}

bool X11Desktop::can_capture_screen() {
    Connection c(display_name_);
    if (!c.get()) return false;
    return grab_drawable(c.get(), c.root(), 0, 0, 1, 1).value.has_value();
}

}  // namespace vistrel
