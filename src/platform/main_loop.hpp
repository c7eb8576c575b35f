#pragma once
// Work handed to the main loop's thread (GLib's default context), the one thread that touches
// windows. Any thread may post.
#include <functional>

namespace vistrel {

// Runs fn on the main loop later, in the order of posting among work of the same priority
// (GLib's: lower runs first; 0 is the default, 300 waits for idle time).
void post_to_main_loop(std::function<void()> fn, int priority = 0);

// Runs fn on the main loop once `delay_ms` have passed.
void post_to_main_loop_after(unsigned delay_ms, std::function<void()> fn, int priority = 0);

}  // namespace vistrel
