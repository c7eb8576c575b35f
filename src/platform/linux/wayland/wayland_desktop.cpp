#include "platform/linux/wayland/wayland_desktop.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/app_names.hpp"
#include "platform/linux/wayland/compositor_ipc.hpp"
#include "platform/linux/wayland/output_transform.hpp"
#include "platform/linux/wayland/pointer_catcher.hpp"
#include "platform/linux/wayland/portal_screenshot.hpp"
#include "platform/pixel_buffers.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"
#include "wlr-screencopy-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"

namespace vistrel {
namespace {

// How long the pointer probe waits for the compositor to say where the pointer is.
constexpr int kPointerProbeMs = 250;

constexpr const char* kNoWindowList =
    "this compositor tells no application which windows are on screen";

// ---- one connection with the globals this back end uses ----

struct Output {
    std::uint32_t global = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::string name;
    std::int32_t x = 0, y = 0;           // wl_output's position, device pixels
    std::int32_t mode_width = 0, mode_height = 0;  // the panel's, before the transform
    std::int32_t scale = 1;
    OutputTransform transform = 0;
    bool logical_known = false;
    std::int32_t lx = 0, ly = 0, lw = 0, lh = 0;  // xdg-output's logical box, points

    // The size in device pixels as the user sees the output (a rotated panel's sides swapped).
    std::int32_t shown_width() const { return swaps_sides(transform) ? mode_height : mode_width; }
    std::int32_t shown_height() const { return swaps_sides(transform) ? mode_width : mode_height; }

    Bounds logical() const {
        if (logical_known) return Bounds{double(lx), double(ly), double(lw), double(lh)};
        double s = scale > 0 ? scale : 1;
        return Bounds{double(x), double(y), shown_width() / s, shown_height() / s};
    }
};

struct Toplevel {
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    std::optional<std::string> title, app_id;
    bool activated = false;
};

class Connection {
public:
    Connection() {
        display_ = wl_display_connect(nullptr);
        if (!display_) {
            error_ = "cannot connect to the Wayland compositor";
            return;
        }
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        wl_display_roundtrip(display_);
        if (xdg_manager_)
            for (auto& o : outputs_) {
                o->xdg = zxdg_output_manager_v1_get_xdg_output(xdg_manager_, o->output);
                zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
            }
        wl_display_roundtrip(display_);
    }
    ~Connection() {
        if (!display_) return;
        for (auto& t : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(t->handle);
        if (toplevel_manager_) zwlr_foreign_toplevel_manager_v1_destroy(toplevel_manager_);
        for (auto& o : outputs_) {
            if (o->xdg) zxdg_output_v1_destroy(o->xdg);
            wl_output_destroy(o->output);
        }
        if (xdg_manager_) zxdg_output_manager_v1_destroy(xdg_manager_);
        if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
        if (shm_) wl_shm_destroy(shm_);
        wl_registry_destroy(registry_);
        wl_display_disconnect(display_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return display_ != nullptr; }
    const std::string& error() const { return error_; }
    wl_display* display() const { return display_; }
    wl_shm* shm() const { return shm_; }
    zwlr_screencopy_manager_v1* screencopy() const { return screencopy_; }
    const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }

    const Output* output_by_id(std::uint32_t id) const {
        for (auto& o : outputs_)
            if (o->global == id) return o.get();
        return nullptr;
    }
    const Output* output_by_name(const std::string& name) const {
        for (auto& o : outputs_)
            if (o->name == name) return o.get();
        return nullptr;
    }

    // The toplevels the compositor lists through wlr-foreign-toplevel-management, or nothing when it
    // offers no such list.
    const std::vector<std::unique_ptr<Toplevel>>* toplevels() {
        if (!toplevel_manager_) return nullptr;
        zwlr_foreign_toplevel_manager_v1_add_listener(toplevel_manager_, &kToplevelManagerListener, this);
        wl_display_roundtrip(display_);  // the toplevels
        wl_display_roundtrip(display_);  // their titles, ids and states
        return &toplevels_;
    }

private:
    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                          std::uint32_t version) {
        auto* c = static_cast<Connection*>(data);
        auto bind = [&](const wl_interface* i, std::uint32_t highest) {
            return wl_registry_bind(registry, name, i, std::min(version, highest));
        };
        if (std::strcmp(interface, wl_output_interface.name) == 0) {
            auto o = std::make_unique<Output>();
            o->global = name;
            o->output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
            wl_output_add_listener(o->output, &kOutputListener, o.get());
            c->outputs_.push_back(std::move(o));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            c->shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
        } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0) {
            c->xdg_manager_ = static_cast<zxdg_output_manager_v1*>(bind(&zxdg_output_manager_v1_interface, 3));
        } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
            c->screencopy_ = static_cast<zwlr_screencopy_manager_v1*>(bind(&zwlr_screencopy_manager_v1_interface, 1));
        } else if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
            c->toplevel_manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
                bind(&zwlr_foreign_toplevel_manager_v1_interface, 1));
        }
    }
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener kRegistryListener{on_global, on_global_remove};

    static void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t,
                            std::int32_t, const char*, const char*, std::int32_t transform) {
        auto* o = static_cast<Output*>(data);
        o->x = x;
        o->y = y;
        o->transform = transform;
    }
    static void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
                        std::int32_t) {
        auto* o = static_cast<Output*>(data);
        if (flags & WL_OUTPUT_MODE_CURRENT) o->mode_width = width, o->mode_height = height;
    }
    static void on_output_done(void*, wl_output*) {}
    static void on_scale(void* data, wl_output*, std::int32_t factor) { static_cast<Output*>(data)->scale = factor; }
    static constexpr wl_output_listener kOutputListener{on_geometry, on_mode, on_output_done, on_scale, nullptr,
                                                        nullptr};

    static void on_logical_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
        auto* o = static_cast<Output*>(data);
        o->lx = x, o->ly = y, o->logical_known = true;
    }
    static void on_logical_size(void* data, zxdg_output_v1*, std::int32_t w, std::int32_t h) {
        auto* o = static_cast<Output*>(data);
        o->lw = w, o->lh = h;
    }
    static void on_xdg_done(void*, zxdg_output_v1*) {}
    static void on_xdg_name(void* data, zxdg_output_v1*, const char* name) { static_cast<Output*>(data)->name = name; }
    static void on_xdg_description(void*, zxdg_output_v1*, const char*) {}
    static constexpr zxdg_output_v1_listener kXdgOutputListener{on_logical_position, on_logical_size, on_xdg_done,
                                                                on_xdg_name, on_xdg_description};

    static void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
        auto* c = static_cast<Connection*>(data);
        auto t = std::make_unique<Toplevel>();
        t->handle = handle;
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, t.get());
        c->toplevels_.push_back(std::move(t));
    }
    static void on_finished(void*, zwlr_foreign_toplevel_manager_v1*) {}
    static constexpr zwlr_foreign_toplevel_manager_v1_listener kToplevelManagerListener{on_toplevel, on_finished};

    static void on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
        static_cast<Toplevel*>(data)->title = title;
    }
    static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id) {
        static_cast<Toplevel*>(data)->app_id = id;
    }
    static void on_output_enter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void on_output_leave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        auto* t = static_cast<Toplevel*>(data);
        t->activated = false;
        const auto* s = static_cast<const std::uint32_t*>(states->data);
        for (std::size_t i = 0; i < states->size / sizeof *s; ++i)
            if (s[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) t->activated = true;
    }
    static void on_toplevel_done(void*, zwlr_foreign_toplevel_handle_v1*) {}
    static void on_closed(void*, zwlr_foreign_toplevel_handle_v1*) {}
    static void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
    static constexpr zwlr_foreign_toplevel_handle_v1_listener kToplevelListener{
        on_title, on_app_id, on_output_enter, on_output_leave, on_state, on_toplevel_done, on_closed, on_parent};

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_shm* shm_ = nullptr;
    zxdg_output_manager_v1* xdg_manager_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevel_manager_ = nullptr;
    std::vector<std::unique_ptr<Output>> outputs_;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    std::string error_;
};

// ---- wlr-screencopy of one output into shared memory ----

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
                wl_shm_pool_destroy(pool);
            }
        }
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
constexpr zwlr_screencopy_frame_v1_listener kFrameListener{on_frame_buffer, on_frame_flags, on_frame_ready,
                                                           on_frame_failed, nullptr, nullptr, nullptr};

// Shared-memory pixels in one of the 32-bit formats compositors offer, to RGBA rows top to bottom.
std::optional<std::vector<std::uint8_t>> to_rgba(const FrameState& f, const std::uint8_t* src) {
    // Little-endian words: [AX]RGB8888 is B,G,R,A in memory; [AX]BGR8888 is R,G,B,A.
    bool bgr_in_memory = f.format == WL_SHM_FORMAT_ARGB8888 || f.format == WL_SHM_FORMAT_XRGB8888;
    bool rgb_in_memory = f.format == WL_SHM_FORMAT_ABGR8888 || f.format == WL_SHM_FORMAT_XBGR8888;
    if (!bgr_in_memory && !rgb_in_memory) return std::nullopt;
    const std::size_t w = f.width, h = f.height;
    std::vector<std::uint8_t> out = take_pixel_buffer(w * h * 4);
    const bool flipped = f.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint8_t* row = src + (flipped ? h - 1 - y : y) * static_cast<std::size_t>(f.stride);
        std::uint8_t* dst = out.data() + y * w * 4;
        if (rgb_in_memory) {
            std::memcpy(dst, row, w * 4);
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

Outcome<RgbaImage> screencopy_output(Connection& c, const Output& output) {
    using R = Outcome<RgbaImage>;
    if (!c.screencopy() || !c.shm()) return R::fail("this compositor offers no screen copy (wlr-screencopy)");
    FrameState state;
    zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(c.screencopy(), 0, output.output);
    zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &state);
    wl_display_roundtrip(c.display());  // the buffer description
    std::optional<R> result;
    if (!state.offered || state.failed) {
        result = R::fail("the compositor refused to copy output " + output.name);
    } else {
        ShmBuffer buffer(c.shm(), state.format, state.width, state.height, state.stride);
        if (!buffer.buffer()) {
            result = R::fail(std::string("cannot make a shared-memory buffer: ") + std::strerror(errno));
        } else {
            zwlr_screencopy_frame_v1_copy(frame, buffer.buffer());
            while (!state.ready && !state.failed)
                if (wl_display_dispatch(c.display()) < 0) break;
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
    zwlr_screencopy_frame_v1_destroy(frame);
    return std::move(*result);
}

// The part of an output's picture under a rectangle in desktop points.
Outcome<RgbaImage> cut(const RgbaImage& picture, const Bounds& output, const Bounds& area) {
    double sx = picture.width / output.width, sy = picture.height / output.height;
    auto clamp_x = [&](double v) { return std::clamp<long>(std::lround(v), 0, picture.width); };
    auto clamp_y = [&](double v) { return std::clamp<long>(std::lround(v), 0, picture.height); };
    long left = clamp_x((area.x - output.x) * sx), right = clamp_x((area.x + area.width - output.x) * sx);
    long top = clamp_y((area.y - output.y) * sy), bottom = clamp_y((area.y + area.height - output.y) * sy);
    if (right <= left || bottom <= top) return Outcome<RgbaImage>::fail("Area size is invalid");
    RgbaImage out;
    out.width = static_cast<std::uint32_t>(right - left);
    out.height = static_cast<std::uint32_t>(bottom - top);
    out.pixels = take_pixel_buffer(std::size_t(out.width) * out.height * 4);
    for (long y = top; y < bottom; ++y)
        std::memcpy(out.pixels.data() + std::size_t(y - top) * out.width * 4,
                    picture.pixels.data() + (std::size_t(y) * picture.width + left) * 4, std::size_t(out.width) * 4);
    return Outcome<RgbaImage>::ok(std::move(out));
}

bool contains(const Bounds& outer, const Bounds& inner) {
    constexpr double slack = 0.5;  // rounding of fractional scales
    return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
           inner.x + inner.width <= outer.x + outer.width + slack &&
           inner.y + inner.height <= outer.y + outer.height + slack;
}

bool same_box(const Bounds& a, const Bounds& b) {
    return std::abs(a.x - b.x) < 0.5 && std::abs(a.y - b.y) < 0.5 && std::abs(a.width - b.width) < 0.5 &&
           std::abs(a.height - b.height) < 0.5;
}

// The box around every output, in desktop points.
Bounds desktop_box(const Connection& c) {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const auto& o : c.outputs()) {
        Bounds b = o->logical();
        left = first ? b.x : std::min(left, b.x);
        top = first ? b.y : std::min(top, b.y);
        right = first ? b.x + b.width : std::max(right, b.x + b.width);
        bottom = first ? b.y + b.height : std::max(bottom, b.y + b.height);
        first = false;
    }
    return Bounds{left, top, right - left, bottom - top};
}

// One output's picture: wlr-screencopy where the compositor offers it (no prompt, one output),
// else the screenshot portal's picture of the whole desktop, cut to the output.
Outcome<RgbaImage> capture_output(Connection& c, const Output& output) {
    if (c.screencopy()) return screencopy_output(c, output);
    if (!screenshot_portal_available())
        return Outcome<RgbaImage>::fail("this desktop offers neither wlr-screencopy nor a screenshot portal");
    auto whole = portal_screenshot();
    if (!whole) return whole;
    return cut(*whole.value, desktop_box(c), output.logical());
}

// A window's application id (or XWayland class) replaced by the name of its desktop entry, which
// the resolver and the personas know ("code" gives "Visual Studio Code").
// The application id and the desktop-file id stay among its other names.
WindowEntry named(WindowEntry entry) {
    if (!entry.owner) return entry;
    if (auto found = desktop_entry_for(*entry.owner)) {
        std::string app_id = std::exchange(*entry.owner, found->name);
        add_application_name(entry, app_id);
        add_application_name(entry, found->id);
    }
    return entry;
}

std::vector<WindowEntry> named(std::vector<WindowEntry> entries) {
    for (auto& e : entries) e = named(std::move(e));
    return entries;
}

}  // namespace

Outcome<std::vector<DisplayInfo>> WaylandDesktop::displays() {
    using R = Outcome<std::vector<DisplayInfo>>;
    Connection c;
    if (!c.ok()) return R::fail(c.error());
    std::vector<DisplayInfo> out;
    for (const auto& o : c.outputs()) {
        Bounds box = o->logical();
        DisplayInfo d;
        d.id = o->global;
        d.x = static_cast<std::int32_t>(std::lround(box.x));
        d.y = static_cast<std::int32_t>(std::lround(box.y));
        d.width = static_cast<std::uint32_t>(std::lround(box.width));
        d.height = static_cast<std::uint32_t>(std::lround(box.height));
        d.scale = box.width > 0 && o->shown_width() > 0 ? static_cast<float>(o->shown_width() / box.width)
                                                        : static_cast<float>(o->scale);
        out.push_back(d);
    }
    return R::ok(std::move(out));
}

Outcome<RgbaImage> WaylandDesktop::capture(const Bounds& area, double) {
    using R = Outcome<RgbaImage>;
    if (area.width <= 0 || area.height <= 0) return R::fail("Area size is invalid");
    Connection c;
    if (!c.ok()) return R::fail(c.error());
    const Output* output = nullptr;
    for (const auto& o : c.outputs())
        if (contains(o->logical(), area)) output = o.get();
    if (!output) return R::fail("the area does not lie within one output");
    const Bounds box = output->logical();
    auto picture = capture_output(c, *output);
    if (!picture || same_box(box, area)) return picture;
    return cut(*picture.value, box, area);
}

Outcome<std::vector<WindowEntry>> WaylandDesktop::windows_front_to_back() {
    using R = Outcome<std::vector<WindowEntry>>;
    const long self = static_cast<long>(getpid());
    if (auto socket = sway_socket()) {
        auto tree = sway_request(*socket, SwayMessage::get_tree);
        if (!tree) return R::fail(tree.error);
        return R::ok(named(sway_windows_front_to_back(*tree.value, self)));
    }
    if (auto socket = hyprland_socket()) {
        auto clients = hyprland_request(*socket, "j/clients");
        auto monitors = hyprland_request(*socket, "j/monitors");
        if (!clients || !monitors) return R::fail(clients ? monitors.error : clients.error);
        return R::ok(named(hyprland_windows_front_to_back(*clients.value, *monitors.value, self)));
    }
    return R::fail(kNoWindowList);
}

Outcome<WindowEntry> WaylandDesktop::active_window() {
    using R = Outcome<WindowEntry>;
    const R none = R::fail("Failed to get active window: ()");
    if (auto socket = sway_socket()) {
        auto tree = sway_request(*socket, SwayMessage::get_tree);
        if (!tree) return none;
        auto focused = sway_focused_window(*tree.value);
        return focused ? R::ok(named(*focused)) : none;
    }
    if (auto socket = hyprland_socket()) {
        auto active = hyprland_request(*socket, "j/activewindow");
        auto monitors = hyprland_request(*socket, "j/monitors");
        if (!active || !monitors) return none;
        auto list = hyprland_windows_front_to_back(Json::array({*active.value}), *monitors.value, -1);
        return list.empty() ? none : R::ok(named(list.front()));
    }
    // The activated toplevel, without its place: a name and a title are still worth having.
    Connection c;
    if (!c.ok()) return none;
    if (const auto* toplevels = c.toplevels())
        for (const auto& t : *toplevels)
            if (t->activated) return R::ok(named(WindowEntry{t->app_id, t->title, std::nullopt, std::nullopt}));
    return none;
}

std::optional<std::pair<double, double>> WaylandDesktop::pointer_position() {
    if (auto socket = hyprland_socket(); socket && !sway_socket()) {
        auto answer = hyprland_request(*socket, "j/cursorpos");
        if (answer && answer.value->is_object()) {
            const Json& p = *answer.value;
            if (p.contains("x") && p["x"].is_number() && p.contains("y") && p["y"].is_number())
                return std::pair<double, double>{p["x"].get<double>(), p["y"].get<double>()};
        }
    }
    return probe_pointer(kPointerProbeMs);
}

std::optional<std::uint32_t> WaylandDesktop::focused_display() {
    std::optional<std::string> name;
    if (auto socket = sway_socket()) {
        if (auto outputs = sway_request(*socket, SwayMessage::get_outputs)) name = sway_focused_output(*outputs.value);
    } else if (auto socket = hyprland_socket()) {
        if (auto monitors = hyprland_request(*socket, "j/monitors")) name = hyprland_focused_monitor(*monitors.value);
    }
    if (!name) return std::nullopt;
    Connection c;
    const Output* output = c.ok() ? c.output_by_name(*name) : nullptr;
    if (!output) return std::nullopt;
    return output->global;
}

bool WaylandDesktop::can_capture_screen() {
    Connection c;
    if (!c.ok()) return false;
    if (c.screencopy()) return c.shm() != nullptr;
    return screenshot_portal_available() && !screenshot_portal_refused();
}

bool WaylandDesktop::request_screen_capture() {
    if (can_capture_screen()) return true;
    Connection c;
    if (!c.ok() || c.screencopy() || c.outputs().empty()) return false;
    return portal_screenshot().value.has_value();
}

}  // namespace vistrel
