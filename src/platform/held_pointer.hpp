#pragma once
// Pointer input that reached the program before the window meant for it was on screen: the
// overlay's first stroke may begin at once after the shortcut. Each desktop back end keeps it its
// own way (X11 grabs the pointer, Wayland covers the outputs) and hands it to the overlay window.
#include <functional>

namespace vistrel {

struct HeldPointerEvent {
    enum class Kind { press, move, release };
    Kind kind = Kind::move;
    // In the back end's global space: X11 root pixels, Wayland layout points.
    double x = 0, y = 0;
    unsigned button = 0;  // press and release: 1 left, 2 middle, 3 right
    bool button1_down = false;  // move
};

using HeldPointerSink = std::function<void(const HeldPointerEvent&)>;

}  // namespace vistrel
