// Which window is under a point, which one is active, which processes run.
#include <glib.h>

#include "commands/command_groups.hpp"
#include "platform/platform.hpp"
#include "platform/screen_geometry.hpp"

namespace vistrel {
namespace {

std::string run_ps() {
    gchar* out = nullptr;
    const gchar* argv[] = {"ps", "-eo", "comm", nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                      nullptr, &out, nullptr, nullptr, nullptr))
        return {};
    gchar* valid = g_utf8_make_valid(out ? out : "", -1);
    std::string text(valid);
    g_free(valid);
    g_free(out);
    return text;
}

}  // namespace

std::vector<CommandSpec> window_commands() {
    return {
        define_command<double, double>(
            "get_window_at_point", Mode::task, {"x", "y"}, [](CallContext& c, double x, double y) {
                auto windows = desktop_of(c.platform).windows_front_to_back();
                if (!windows) throw CommandError(windows.error);
                auto found = window_at_point(*windows.value, x, y);
                if (!found) throw CommandError("No window found at point");
                return *found;
            }),
        define_command<>("get_cached_window_info", Mode::task, {}, [](CallContext& c) -> Json {
            auto info = c.state.cached_window_info.get();
            return info ? Json(*info) : Json(nullptr);
        }),
        define_command<>("get_active_window_info", Mode::task, {}, [](CallContext& c) {
            auto active = desktop_of(c.platform).active_window();
            if (!active) throw CommandError(active.error);
            return WindowInfo{active.value->owner.value_or("Unknown"), active.value->title.value_or("")};
        }),
        define_command<>("get_running_apps", Mode::main, {},
                         [](CallContext&) { return parse_process_list(run_ps()); }),
    };
}

}  // namespace vistrel
