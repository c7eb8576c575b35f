/*
 * Decides from a window's label and a command's name whether the page may run it. The overlay and
 * the viewer are held to lists of what is allowed, so a new command stays closed to them until it
 * is added here. The main window works the other way round: it may call whatever the exclusion
 * lists leave over, so a new command is open to it at once.
 */
#include "commands/window_capabilities.hpp"

#include <algorithm>
#include <array>

namespace vistrel {
namespace {

// What the overlay page calls, and nothing else.
constexpr std::array<std::string_view, 17> kOverlay = {
    "get_cached_screenshot", "get_cached_window_info", "capture_screen",   "get_overlay_screen_origin",
    "get_debug_mode",        "toggle_debug_mode",      "get_language",     "get_draw_mode",
    "get_last_draw_mode",    "set_last_draw_mode",     "show_overlay",     "get_window_at_point",
    "set_cursor_hidden",     "analyze_with_claude",    "save_history_entry", "close_overlay",
    "save_history_follow_up",
};

// A name added here is also taken away from the main window.
constexpr std::array<std::string_view, 1> kViewer = {"get_viewer_image"};

// Overlay work that the main window has no business doing.
constexpr std::array<std::string_view, 9> kOverlayOnly = {
    "capture_screen", "get_cached_screenshot", "get_cached_window_info", "get_window_at_point",
    "show_overlay",   "close_overlay",         "set_cursor_hidden",      "get_overlay_screen_origin",
    "analyze_with_claude",
};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool window_may_call(std::string_view window, std::string_view command) {
    if (window == "overlay") return in(kOverlay, command);
    if (window == "image_viewer") return in(kViewer, command);
    if (window == "main") return !in(kOverlayOnly, command) && !in(kViewer, command);
    return false;
}

}  // namespace vistrel
