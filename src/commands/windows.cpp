// Which window is under a point, which one is active, which processes run.
#include "commands/command_groups.hpp"
#include "platform/executable.hpp"
#include "platform/platform.hpp"
#include "platform/screen_geometry.hpp"

namespace vistrel {

std::vector<CommandSpec> window_commands() {
    return {
        define_command<double, double>("get_window_at_point", Mode::task, {"x", "y"},
                                       [](CallContext& c, double x, double y) {
                                           // While an overlay is open, the windows as they stood under its frozen picture.
                                           auto windows = c.state.overlay_windows.get();
                                           if (!windows) {
                                               auto now = desktop_of(c.platform).windows_front_to_back();
                                               if (!now) throw CommandError(now.error);
                                               windows = std::move(now.value);
                                           }
                                           auto found = window_at_point(*windows, x, y);
                                           if (!found) throw CommandError("No window found at point");
                                           return *found;
                                       }),
        define_command<>("get_cached_window_info", Mode::task, {},
                         [](CallContext& c) -> Json {
                             auto info = c.state.cached_window_info.get();
                             return info ? Json(*info) : Json(nullptr);
                         }),
        define_command<>("get_active_window_info", Mode::task, {},
                         [](CallContext& c) {
                             auto active = desktop_of(c.platform).active_window();
                             if (!active) throw CommandError(active.error);
                             return window_info(*active.value);
                         }),
        // Whole program names from the process table, not ps's 15-byte ones; no kernel threads.
        define_command<>("get_running_apps", Mode::main, {}, [](CallContext&) { return running_process_names(); }),
    };
}

}  // namespace vistrel
