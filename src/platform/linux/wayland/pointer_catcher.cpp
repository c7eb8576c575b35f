/*
 * Runs a Wayland connection on a thread of its own that covers the outputs with clear layer-shell
 * surfaces and turns the pointer events landing there into layout points. start() launches run(),
 * which binds the globals into a Probe, calls cover_outputs and dispatches until wake_fd_ is
 * signalled. The C listeners pass what they see to note_position() and note(), which keeps events
 * until hand_over() brings a sink. mutex_ guards the flags, position, queue and sink that callers
 * share with the thread, while control_ keeps start() and stop() from overlapping.
 */
#include "platform/linux/wayland/pointer_catcher.hpp"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/wayland/outputs.hpp"

// The generated C header names an argument `namespace`, a C++ keyword.
#define namespace namespace_
#include "wlr-layer-shell-unstable-v1-client.h"
#undef namespace

namespace vistrel {
namespace {

// How long the trigger waits for the compositor to put the surfaces up.
constexpr int kCoverWaitMs = 200;

struct ProbeOutput {
    const WaylandOutput* output = nullptr;  // its logical origin: lx, ly
    wl_surface* surface = nullptr;
    zwlr_layer_surface_v1* layer = nullptr;
    wl_buffer* buffer = nullptr;
    std::uint32_t width = 0, height = 0;
    bool configured = false;
};

// What the listeners of one run share, on run()'s stack and used by the catcher's thread alone, so
// it needs no lock. `outputs` holds pointers because each layer listener keeps the address of its
// ProbeOutput, which must not move when the vector grows.
struct Probe {
    PointerCatcher* catcher = nullptr;
    ProbeOutput* under = nullptr;  // the output whose surface has the pointer
    bool left_down = false;
    std::uint32_t layer_shell_version = 0;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    zwlr_layer_shell_v1* layer_shell = nullptr;
    WaylandOutputs wayland_outputs;
    std::vector<std::unique_ptr<ProbeOutput>> outputs;
    std::optional<std::pair<double, double>> position;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
    auto* p = static_cast<Probe*>(data);
    if (p->wayland_outputs.bind_global(registry, name, interface, version)) return;
    // Asking for more than the compositor advertises is a protocol error: a seat offered at
    // version 9 is bound at 5, one offered at 3 at 3.
    auto bind = [&](const wl_interface* i, std::uint32_t highest) {
        return wl_registry_bind(registry, name, i, std::min(version, highest));
    };
    if (!std::strcmp(interface, wl_compositor_interface.name)) {
        p->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (!std::strcmp(interface, wl_shm_interface.name)) {
        p->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (!std::strcmp(interface, wl_seat_interface.name) && !p->seat) {
        p->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    } else if (!std::strcmp(interface, zwlr_layer_shell_v1_interface.name)) {
        p->layer_shell_version = std::min(version, 3u);
        p->layer_shell = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 3));
    }
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{on_global, on_global_remove};

// The surface is anchored to all four edges and asks for no size, so the compositor gives it one
// here. The serial must be acknowledged before a buffer is committed, which cover_outputs does
// after its roundtrip.
void on_configure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial, std::uint32_t w, std::uint32_t h) {
    auto* o = static_cast<ProbeOutput*>(data);
    o->width = w, o->height = h, o->configured = true;
    zwlr_layer_surface_v1_ack_configure(layer, serial);
}
void on_closed(void*, zwlr_layer_surface_v1*) {}
const zwlr_layer_surface_v1_listener kLayer{on_configure, on_closed};

// The pointer entering one of the surfaces gives the output and the point on it; its moves and
// buttons are what the user does before the overlay is there.
void on_enter(void* data, wl_pointer*, std::uint32_t, wl_surface* surface, wl_fixed_t sx, wl_fixed_t sy) {
    auto* p = static_cast<Probe*>(data);
    for (auto& o : p->outputs)
        if (o->surface == surface) {
            p->under = o.get();
            // The surface starts at the output's corner, so origin plus surface point is the
            // layout point: with lx 1920, entering at 100.5 gives x 2020.5. The entry is noted as
            // a move too, since no motion need follow it.
            const double x = o->output->lx + wl_fixed_to_double(sx), y = o->output->ly + wl_fixed_to_double(sy);
            p->catcher->note_position(x, y);
            p->catcher->note({HeldPointerEvent::Kind::move, x, y, 0, p->left_down});
        }
}
void on_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) { static_cast<Probe*>(data)->under = nullptr; }
void on_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t sx, wl_fixed_t sy) {
    auto* p = static_cast<Probe*>(data);
    if (!p->under) return;
    const double x = p->under->output->lx + wl_fixed_to_double(sx);
    const double y = p->under->output->ly + wl_fixed_to_double(sy);
    p->catcher->note_position(x, y);
    p->catcher->note({HeldPointerEvent::Kind::move, x, y, 0, p->left_down});
}
void on_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t button, std::uint32_t state) {
    auto* p = static_cast<Probe*>(data);
    const unsigned number = button == BTN_LEFT ? 1 : button == BTN_MIDDLE ? 2 : button == BTN_RIGHT ? 3 : 0;
    if (!number) return;
    const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
    if (number == 1) p->left_down = pressed;
    HeldPointerEvent event{pressed ? HeldPointerEvent::Kind::press : HeldPointerEvent::Kind::release, 0, 0, number,
                           p->left_down};
    // Button events carry no coordinates, so the last noted position is used; a timeout of 0 reads
    // it without waiting.
    if (auto at = p->catcher->position(0)) event.x = at->first, event.y = at->second;
    p->catcher->note(event);
}
// libwayland aborts when an event arrives for a null listener slot, so these handlers must exist
// although they do nothing.
void on_axis(void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {}
void on_frame(void*, wl_pointer*) {}
void on_axis_source(void*, wl_pointer*, std::uint32_t) {}
void on_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void on_axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
// The last slot belongs to an event newer than version 5, the highest the seat is bound at, so it
// can stay null.
const wl_pointer_listener kPointer{on_enter, on_leave,       on_motion,    on_button,        on_axis,
                                   on_frame, on_axis_source, on_axis_stop, on_axis_discrete, nullptr};

void on_capabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* p = static_cast<Probe*>(data);
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !p->pointer) {
        p->pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(p->pointer, &kPointer, p);
    }
}
void on_seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeat{on_capabilities, on_seat_name};

// A fully transparent buffer: fresh shared memory reads as zeros, so nothing is ever written.
wl_buffer* clear_buffer(wl_shm* shm, std::uint32_t width, std::uint32_t height) {
    const std::size_t stride = std::size_t(width) * 4, size = stride * height;
    int fd = memfd_create("vistrel-pointer-catcher", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    wl_buffer* buffer = nullptr;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
        buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                           static_cast<std::int32_t>(stride), WL_SHM_FORMAT_ARGB8888);
        // The buffer keeps the pool's memory alive, and libwayland duplicates the descriptor when
        // it queues the request, so pool and fd can both go at once.
        wl_shm_pool_destroy(pool);
    }
    close(fd);
    return buffer;
}

// Covers the outputs in two steps, since layer-shell forbids attaching a buffer before the first
// configure: commit each surface empty, wait one roundtrip, then attach buffers of the sizes
// received. False means a global or the pointer is missing; what was made by then is left for
// release().
bool cover_outputs(wl_display* display, Probe& p) {
    if (!p.compositor || !p.shm || !p.seat || !p.layer_shell) return false;
    if (!p.wayland_outputs.describe()) return false;  // the outputs' places come from xdg-output
    wl_seat_add_listener(p.seat, &kSeat, &p);
    for (const auto& output : p.wayland_outputs.list()) {
        auto& o = p.outputs.emplace_back(std::make_unique<ProbeOutput>());
        o->output = output.get();
        o->surface = wl_compositor_create_surface(p.compositor);
        o->layer = zwlr_layer_shell_v1_get_layer_surface(p.layer_shell, o->surface, output->output,
                                                         ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "vistrel-pointer");
        zwlr_layer_surface_v1_add_listener(o->layer, &kLayer, o.get());
        zwlr_layer_surface_v1_set_anchor(o->layer,
                                         ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                             ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // With -1 the surface ignores the space that panels reserve. Otherwise it could start
        // below a top bar, and the points computed from the output's origin would be off by the
        // bar's height.
        zwlr_layer_surface_v1_set_exclusive_zone(o->layer, -1);
        wl_surface_commit(o->surface);
    }
    wl_display_roundtrip(display);  // the seat's pointer, the outputs' places, the configures
    for (auto& o : p.outputs) {
        if (!o->configured || !o->width || !o->height) continue;
        o->buffer = clear_buffer(p.shm, o->width, o->height);
        if (!o->buffer) continue;
        wl_surface_attach(o->surface, o->buffer, 0, 0);
        wl_surface_commit(o->surface);
    }
    return p.pointer != nullptr;
}

// Dispatches events until `wake_fd` is signalled or the connection fails.
void dispatch_until_woken(wl_display* display, int wake_fd) {
    // prepare_read fails while events are queued, so those are dispatched first. Each success must
    // be followed by one read or one cancel, whichever way this round ends.
    for (;;) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {wake_fd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN)) {
            wl_display_cancel_read(display);
            return;
        }
        if (fds[0].revents & POLLIN)
            wl_display_read_events(display);
        else
            wl_display_cancel_read(display);
        if (wl_display_dispatch_pending(display) < 0) return;
    }
}

// Destroys what the run created, each layer surface before the wl_surface it gives a role to. It
// has to run before the disconnect: Probe's own destructor comes after it, when the connection is
// gone.
void release(Probe& p) {
    for (auto& o : p.outputs) {
        if (o->layer) zwlr_layer_surface_v1_destroy(o->layer);
        if (o->surface) wl_surface_destroy(o->surface);
        if (o->buffer) wl_buffer_destroy(o->buffer);
    }
    p.wayland_outputs.release();
    if (p.pointer) wl_pointer_destroy(p.pointer);
    if (p.seat) wl_seat_destroy(p.seat);
    if (p.layer_shell) {
        if (p.layer_shell_version >= 3)
            zwlr_layer_shell_v1_destroy(p.layer_shell);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(p.layer_shell));
    }
    if (p.shm) wl_shm_destroy(p.shm);
    if (p.compositor) wl_compositor_destroy(p.compositor);
}

}  // namespace

PointerCatcher& PointerCatcher::instance() {
    static PointerCatcher catcher;
    return catcher;
}

PointerCatcher::~PointerCatcher() { stop(); }

// Leaves a live run alone, with its position and kept events; otherwise it waits for the old
// thread to end and starts a new one with cleared state.
void PointerCatcher::start() {
    std::lock_guard control(control_);
    {
        std::lock_guard lock(mutex_);
        if (running_ && !stopping_) return;
    }
    if (thread_.joinable()) thread_.join();  // one that ended, or is ending
    std::unique_lock lock(mutex_);
    // Closed only now that the old thread, which polls it, is joined. A new eventfd starts at 0,
    // so a wake-up meant for the last run cannot end this one.
    if (wake_fd_ >= 0) close(wake_fd_);
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
    if (wake_fd_ < 0) return;
    running_ = true;
    stopping_ = false;
    covered_ = false;
    position_.reset();
    left_down_ = false;
    kept_.clear();
    sink_ = nullptr;
    thread_ = std::thread([this] { run(); });
    // Back only once the surfaces are up: a trigger that returns has the pointer held.
    changed_.wait_for(lock, std::chrono::milliseconds(kCoverWaitMs), [&] { return covered_ || !running_; });
}

bool PointerCatcher::holding() {
    std::lock_guard lock(mutex_);
    return running_ && !stopping_;
}

void PointerCatcher::run() {
    wl_display* display = wl_display_connect(nullptr);
    if (display) {
        Probe p;
        p.catcher = this;
        wl_registry* registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &kRegistry, &p);
        wl_display_roundtrip(display);
        if (cover_outputs(display, p)) {
            wl_display_roundtrip(display);  // the compositor has the surfaces
            {
                std::lock_guard lock(mutex_);
                covered_ = true;
                changed_.notify_all();
            }
            // A stop() that came while the surfaces were going up has already signalled the
            // descriptor, so this returns at its first poll.
            dispatch_until_woken(display, wake_fd_);
        }
        release(p);
        wl_registry_destroy(registry);
        wl_display_roundtrip(display);  // the surfaces are gone before anyone looks at the screen
        wl_display_disconnect(display);
    }
    // Reached also when the connection or the covering failed, so that start() and position() need
    // not sit out their timeouts.
    std::lock_guard lock(mutex_);
    running_ = false;
    changed_.notify_all();
}

std::optional<std::pair<double, double>> PointerCatcher::position(int timeout_ms) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return position_ || !running_; });
    return position_;
}

void PointerCatcher::note_position(double x, double y) {
    std::lock_guard lock(mutex_);
    position_ = std::pair{x, y};
    changed_.notify_all();
}

// Keeps the event until there is a sink, then passes it on. The sink is copied under the lock but
// called outside it, so it may call position() without a deadlock.
void PointerCatcher::note(const HeldPointerEvent& event) {
    HeldPointerSink sink;
    {
        std::lock_guard lock(mutex_);
        if (event.button == 1) left_down_ = event.kind == HeldPointerEvent::Kind::press;
        if (!sink_) {
            kept_.push_back(event);
            return;
        }
        sink = sink_;
    }
    sink(event);
    if (event.kind == HeldPointerEvent::Kind::release && event.button == 1) {
        std::lock_guard lock(mutex_);
        // The thread cannot join itself, so it asks for its own end here and leaves the join to
        // the next start() or stop().
        stopping_ = true;
        sink_ = nullptr;
        if (wake_fd_ >= 0) eventfd_write(wake_fd_, 1);  // the stroke is over: the overlay has the pointer
    }
}

void PointerCatcher::hand_over(HeldPointerSink sink) {
    {
        std::lock_guard lock(mutex_);
        if (!running_ || stopping_) return;
        // The replay runs on the calling thread with mutex_ held: note() blocks meanwhile, so new
        // events reach the sink after the old ones. The sink must not call back into the catcher
        // here.
        if (sink)
            for (const auto& event : kept_) sink(event);
        kept_.clear();
        // A left press without its release keeps the sink for the rest of the stroke; if both were
        // kept, the stroke is complete and stop() follows.
        if (sink && left_down_) {
            sink_ = std::move(sink);  // the stroke goes on: its moves come here until the button is up
            return;
        }
    }
    stop();
}

// Wakes the thread and waits until run() has taken the surfaces down, so it must not be called on
// the catcher's own thread. mutex_ is let go before the join because run() takes it at its end.
void PointerCatcher::stop() {
    std::lock_guard control(control_);
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        kept_.clear();
        sink_ = nullptr;
        if (wake_fd_ >= 0) eventfd_write(wake_fd_, 1);
    }
    if (thread_.joinable()) thread_.join();
}

std::optional<std::pair<double, double>> probe_pointer(int timeout_ms) {
    auto& catcher = PointerCatcher::instance();
    // Asked before start(), which would make it true: surfaces that were up already stay for
    // whoever put them up, those raised here go again.
    const bool held = catcher.holding();
    catcher.start();
    auto position = catcher.position(timeout_ms);
    if (!held) catcher.stop();
    return position;
}

}  // namespace vistrel
