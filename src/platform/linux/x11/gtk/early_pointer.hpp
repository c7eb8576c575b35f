#pragma once
// X11: the pointer held from the shortcut's press until the overlay window shows. A stroke begun in
// between would otherwise go to the window beneath, which keeps every move of it until the button
// comes up; held, its presses and moves come to this program and are handed to the overlay. The
// shortcut's key grab freezes the pointer until the hold is in place, so that not even a press made
// at once after the key is lost. Main thread only.
#include <gtk/gtk.h>

#include <vector>

#include "platform/held_pointer.hpp"

namespace vistrel {

class EarlyPointer {
public:
    using Sink = HeldPointerSink;

    EarlyPointer() = default;
    ~EarlyPointer();
    EarlyPointer(const EarlyPointer&) = delete;
    EarlyPointer& operator=(const EarlyPointer&) = delete;

    // Grabs the pointer for this program and keeps its events; nothing on another display server.
    void hold();
    bool holding() const { return held_; }
    // Hands the held events to `sink` (nothing: they are dropped) and lets the pointer go: later
    // events reach the window under it. A stroke under way (the left button down) stays held until
    // its button comes up, its events passed to `sink` as they come; so do events still on their way.
    void release(Sink sink);

private:
    void let_go();
    bool take(void* xevent);
    static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
    static gboolean on_hold_expired(gpointer self);

    bool held_ = false;
    bool button1_down_ = false;  // of the held pointer, as its events tell
    bool filter_installed_ = false;
    guint expiry_ = 0;
    std::vector<HeldPointerEvent> kept_;
    Sink sink_;
};

}  // namespace vistrel
