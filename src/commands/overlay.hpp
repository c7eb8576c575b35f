#pragma once
// The overlay window: opening it on the display under the pointer, toggling it from the shortcut.
#include "state/app_state.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "util/task_pool.hpp"

namespace vistrel {

// The overlay window as it is built on `display` (hidden: its page shows it when ready).
WindowSpec overlay_window_spec(const DisplayInfo& display);

// Opens the overlay on the display under the pointer with the context of this moment cached in the
// state. Reports failures on standard error only. Blocks while it waits for the main thread, so it
// runs as a task. With `pool`, the connection to the back end that will answer a selection over the
// frontmost application is opened meanwhile, on the pool's long lane.
void open_overlay_window(AppState& state, Platform& platform, TaskPool* pool = nullptr);

// The global shortcut's press: closes an open overlay, or starts an opening as a task.
void toggle_overlay(AppState& state, Platform& platform, TaskPool& pool);

}  // namespace vistrel
