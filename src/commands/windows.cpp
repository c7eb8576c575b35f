// Which window is under a point, which one is active, which processes run.
#include "commands/command_groups.hpp"
#include "platform/executable.hpp"
#include "platform/platform.hpp"
#include "platform/screen_geometry.hpp"

namespace vistrel {
namespace {

const char* reach_name(WindowSource::Reach reach) {
    switch (reach) {
        case WindowSource::Reach::stack: return "stack";
        case WindowSource::Reach::active_only: return "active";
        case WindowSource::Reach::nothing: return "none";
    }
    return "none";
}

}  // namespace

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
        // What the desktop tells of its windows, for the main window to say what the privacy list
        // and the roles can see: "stack" (the window under a selection), "active" (only the active
        // one), "none"; and GNOME Shell's extension's state with its id, or null.
        define_command<>("get_window_source", Mode::task, {},
                         [](CallContext& c) {
                             WindowSource source = desktop_of(c.platform).window_source();
                             auto or_null = [](const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); };
                             return Json{{"reach", reach_name(source.reach)},
                                         {"gnome_extension", or_null(source.gnome_extension)},
                                         {"extension_id", or_null(source.extension_id)}};
                         }),
        define_command<>("enable_window_source", Mode::task, {},
                         [](CallContext& c) {
                             if (auto why = desktop_of(c.platform).enable_window_source())
                                 throw CommandError("Failed to turn on the window list: " + *why);
                         }),
        // Whole program names from the process table, not ps's 15-byte ones; no kernel threads.
        define_command<>("get_running_apps", Mode::main, {}, [](CallContext&) { return running_process_names(); }),
    };
}

}  // namespace vistrel
