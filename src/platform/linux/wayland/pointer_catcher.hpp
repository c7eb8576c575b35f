#pragma once
// Wayland: from the trigger until the overlay shows, a transparent layer-shell surface covers each
// output. The compositor says which one the pointer entered and where (it tells no client where the
// pointer is otherwise), and what the pointer does meanwhile comes here: a stroke begun then would
// go to the window beneath, which the compositor gives every move of it until the button comes up.
// Works where layer-shell is offered (wlroots compositors, KDE Plasma). The surfaces live on a
// connection and a thread of their own.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/held_pointer.hpp"

namespace vistrel {

class PointerCatcher {
public:
    static PointerCatcher& instance();
    ~PointerCatcher();

    // Covers the outputs, unless they are covered already, and returns once they are (or after a
    // short wait). Any thread.
    void start();
    // Whether the outputs are covered and not about to be uncovered.
    bool holding();
    // Where the pointer is, in layout points, once it entered a surface (waiting up to
    // `timeout_ms` for that); nothing when the catcher is not running or the pointer never came.
    std::optional<std::pair<double, double>> position(int timeout_ms);
    // Hands what was kept to `sink` (layout points), and each later event until the left button is
    // up; then the surfaces go. `sink` runs on the catcher's thread.
    void hand_over(HeldPointerSink sink);
    // Takes the surfaces away; what was kept is dropped.
    void stop();

    // Called on the catcher's thread.
    void note(const HeldPointerEvent& event);
    void note_position(double x, double y);

private:
    PointerCatcher() = default;
    void run();

    std::mutex control_;  // one start or stop at a time
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    int wake_fd_ = -1;  // tells the thread to end
    bool running_ = false;
    bool stopping_ = false;
    bool covered_ = false;
    std::optional<std::pair<double, double>> position_;
    bool left_down_ = false;
    std::vector<HeldPointerEvent> kept_;
    HeldPointerSink sink_;
};

// The pointer in layout points: the catcher's answer when it holds the pointer, else surfaces put up
// for this question alone; nothing when the compositor has no layer-shell or does not say in time.
std::optional<std::pair<double, double>> probe_pointer(int timeout_ms);

}  // namespace vistrel
