#include "bridge/window_allow_list.hpp"

#include <algorithm>

#include "analysis/providers.hpp"

namespace vistrel {
namespace {

// What pages/overlay.html and its modules call.
constexpr std::string_view kOverlay[] = {
    "get_cached_screenshot",  "get_cached_window_info", "capture_screen",     "get_overlay_screen_origin",
    "get_debug_mode",         "toggle_debug_mode",      "get_language",       "get_draw_mode",
    "get_last_draw_mode",     "set_last_draw_mode",     "show_overlay",       "get_window_at_point",
    "set_cursor_hidden",      "analyze_with_claude",    "save_history_entry", "close_overlay",
    "save_history_follow_up", "get_interface_language", "open_main_window",
};

// What pages/image_viewer.html calls.
constexpr std::string_view kViewer[] = {"get_viewer_image", "get_interface_language", "save_viewer_image"};

// What pages/index.html and its modules call, besides the key commands of the providers with a key.
constexpr std::string_view kMain[] = {
    // history, drawing and the picture viewer
    "get_history",
    "clear_history",
    "delete_history_entry",
    "open_image_viewer",
    "get_draw_mode",
    "set_draw_mode",
    // shortcut, language and start with the desktop
    "get_shortcut",
    "set_shortcut",
    "register_shortcut",
    "get_shortcut_status",
    "get_shortcut_notice",
    "set_up_desktop_shortcut",
    "remove_desktop_shortcut",
    "get_language",
    "set_language",
    "get_interface_language",
    "set_interface_language",
    "get_autostart",
    "set_autostart",
    // account
    "get_account_status",
    "get_sign_in_offer",
    "answer_sign_in_offer",
    "start_sign_in",
    "sign_out",
    "store_auth_from_url",
    "is_dev_build",
    "open_external_url",
    // models and the local server
    "get_model_settings",
    "set_model_setting",
    "get_local_settings",
    "set_local_settings",
    "list_local_models",
    "set_local_key",
    "delete_local_key",
    // personas
    "get_custom_personas",
    "save_custom_persona",
    "delete_custom_persona",
    "extract_document_text",
    // onboarding and permissions
    "get_onboarding_done",
    "set_onboarding_done",
    "check_accessibility_permission",
    "open_accessibility_settings",
    "check_screen_recording_permission",
    "request_screen_recording_permission",
    "open_screen_recording_settings",
    "restart_app",
    "take_main_view",
    // what the desktop tells of its windows
    "get_window_source",
    "enable_window_source",
};

// The get_, set_ and delete_ commands of a provider's key (commands/keys.cpp), which the main
// page's keys view calls through the provider table of pages/lib/keys.js.
bool is_key_command(std::string_view command) {
    for (const ProviderRow& row : provider_rows()) {
        if (!row.key_file) continue;
        for (std::string_view verb : {"get_", "set_", "delete_"})
            if (command.starts_with(verb) && command.substr(verb.size()) == row.key_file) return true;
    }
    return false;
}

bool listed(std::span<const std::string_view> list, std::string_view command) {
    return std::find(list.begin(), list.end(), command) != list.end();
}

constexpr std::string_view kNoPage[] = {
    "open_overlay",   "get_active_window_info", "get_running_apps", "get_overlay_fullscreen_space",
    "get_signin_url", "store_auth_session",
};

}  // namespace

std::span<const std::string_view> window_allow_list(std::string_view window) {
    if (window == "main") return kMain;
    if (window == "overlay") return kOverlay;
    if (window == "image_viewer") return kViewer;
    return {};
}

std::span<const std::string_view> commands_for_no_page() { return kNoPage; }

bool window_may_call(std::string_view window, std::string_view command) {
    if (window == "main" && is_key_command(command)) return true;
    return listed(window_allow_list(window), command);
}

}  // namespace vistrel
