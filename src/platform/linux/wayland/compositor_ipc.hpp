#pragma once
// What sway and Hyprland tell over their IPC sockets, which Wayland itself tells no client: every
// window with its place on the desktop, application id and title, the focused output, and (on
// Hyprland) the pointer. The parsers are pure, so they are tested on recorded answers.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "records/decode.hpp"

namespace vistrel {

// ---- sway (i3-compatible IPC through $SWAYSOCK) ----

enum class SwayMessage : std::uint32_t { get_outputs = 3, get_tree = 4 };

// Sends one message and reads its answer as JSON; fails with a text saying what went wrong.
Outcome<Json> sway_request(const std::string& socket_path, SwayMessage type, std::string_view payload = {});

// The windows that are shown now, from the frontmost to the backmost: fullscreen ones, then the
// floating ones from the top of their stack down, then the tiled ones. Windows of the process
// `own_pid` are left out. The owner is the Wayland app id, or the X11 class of an XWayland window.
std::vector<WindowEntry> sway_windows_front_to_back(const Json& tree, long own_pid);

// The window that has the keyboard focus.
std::optional<WindowEntry> sway_focused_window(const Json& tree);

// The name of the focused output in an answer to get_outputs.
std::optional<std::string> sway_focused_output(const Json& outputs);

// ---- Hyprland (request socket under $XDG_RUNTIME_DIR/hypr/$HYPRLAND_INSTANCE_SIGNATURE) ----

// Sends one request ("j/clients", "j/monitors", "j/cursorpos") and reads the JSON answer.
Outcome<Json> hyprland_request(const std::string& socket_path, std::string_view request);

// Windows on the monitors' active workspaces, front to back: fullscreen, floating (most recently
// focused first), tiled. Windows of `own_pid` are left out.
std::vector<WindowEntry> hyprland_windows_front_to_back(const Json& clients, const Json& monitors, long own_pid);

std::optional<std::string> hyprland_focused_monitor(const Json& monitors);

// The socket paths of the compositor this session runs, when the environment names one. Hyprland's
// older place, under `legacy_root` (/tmp) that every user may write to, counts only when the
// socket and its folder belong to the user.
std::optional<std::string> sway_socket();
std::optional<std::string> hyprland_socket(std::string_view legacy_root = "/tmp/hypr");

// Answers longer than this fail ("the compositor's answer is longer than 8 MB"): a desktop's whole
// window tree is a few hundred kilobytes; anything past it is a broken or foreign server.
inline constexpr std::size_t kMaxCompositorAnswerBytes = 8u << 20;

}  // namespace vistrel
