#include "platform/linux/x11/gtk/early_pointer.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <utility>

#include "util/log.hpp"

namespace vistrel {
namespace {

// A hold that nobody takes over (the overlay could not open) ends by itself.
constexpr guint kHoldLimitSeconds = 10;
// Events sent before the pointer was let go may still be on their way for a moment.
constexpr guint kStragglersMs = 1000;

Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    return display && GDK_IS_X11_DISPLAY(display) ? GDK_DISPLAY_XDISPLAY(display) : nullptr;
}

}  // namespace

EarlyPointer::~EarlyPointer() {
    if (expiry_) g_source_remove(expiry_);
    if (filter_installed_) gdk_window_remove_filter(nullptr, on_x_event, this);
}

void EarlyPointer::hold() {
    Display* d = x_display();
    if (!d || held_) return;
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    const int status =
        XGrabPointer(d, DefaultRootWindow(d), False, mask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (status != GrabSuccess) {
        log_line("[Vistrel] the pointer could not be held for the overlay (grab status " + std::to_string(status) +
                 ")");
        return;
    }
    held_ = true;
    button1_down_ = false;
    kept_.clear();
    sink_ = nullptr;
    if (!filter_installed_) {
        gdk_window_add_filter(nullptr, on_x_event, this);
        filter_installed_ = true;
    }
    if (expiry_) g_source_remove(expiry_);
    expiry_ = g_timeout_add_seconds(kHoldLimitSeconds, on_hold_expired, this);
}

void EarlyPointer::release(Sink sink) {
    if (expiry_) g_source_remove(expiry_);
    expiry_ = 0;
    auto kept = std::exchange(kept_, {});
    if (sink)
        for (const auto& event : kept) sink(event);
    sink_ = std::move(sink);
    // A stroke under way stays held to its end, its moves passed on as they come: let go now, the
    // moves made until the window manager has put the overlay under the pointer would reach the
    // window beneath (at 3840x2160 that can be half a circle).
    if (held_ && sink_ && button1_down_) {
        expiry_ = g_timeout_add_seconds(kHoldLimitSeconds, on_hold_expired, this);
        return;
    }
    let_go();
}

void EarlyPointer::let_go() {
    if (expiry_) g_source_remove(expiry_);
    expiry_ = 0;
    if (held_) {
        if (Display* d = x_display()) {
            XUngrabPointer(d, CurrentTime);
            XFlush(d);
        }
        held_ = false;
    }
    if (sink_) expiry_ = g_timeout_add(kStragglersMs, on_hold_expired, this);
}

gboolean EarlyPointer::on_hold_expired(gpointer self) {
    auto* pointer = static_cast<EarlyPointer*>(self);
    pointer->expiry_ = 0;
    pointer->sink_ = nullptr;
    if (pointer->held_) pointer->let_go();
    pointer->kept_.clear();
    return G_SOURCE_REMOVE;
}

GdkFilterReturn EarlyPointer::on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    return static_cast<EarlyPointer*>(self)->take(xevent) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

// The held pointer's events are reported on the root window, where nothing else of ours listens.
bool EarlyPointer::take(void* xevent) {
    if (!held_ && !sink_) return false;
    auto* e = static_cast<XEvent*>(xevent);
    Display* d = x_display();
    if (!d || e->xany.window != DefaultRootWindow(d)) return false;
    HeldPointerEvent event{};
    switch (e->type) {
        case ButtonPress:
        case ButtonRelease:
            event = {e->type == ButtonPress ? HeldPointerEvent::Kind::press : HeldPointerEvent::Kind::release,
                     double(e->xbutton.x_root), double(e->xbutton.y_root), e->xbutton.button, false};
            break;
        case MotionNotify:
            event = {HeldPointerEvent::Kind::move, double(e->xmotion.x_root), double(e->xmotion.y_root), 0,
                     (e->xmotion.state & Button1Mask) != 0};
            break;
        default: return false;
    }
    if (event.button == 1 && event.kind != HeldPointerEvent::Kind::move)
        button1_down_ = event.kind == HeldPointerEvent::Kind::press;
    if (!sink_) {
        kept_.push_back(event);
        return true;
    }
    sink_(event);
    if (held_ && !button1_down_) let_go();  // the stroke held to its end has ended
    return true;
}

}  // namespace vistrel
