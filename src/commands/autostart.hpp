#pragma once
// Starting at login: an XDG autostart entry that starts this program in the tray.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

// $XDG_CONFIG_HOME/autostart (an absolute XDG_CONFIG_HOME only), else ~/.config/autostart.
std::filesystem::path autostart_dir();

// autostart_dir()/com.corvanta.vistrel.desktop
std::filesystem::path autostart_entry_path();

// One argument of a desktop entry's Exec line, quoted only when it must be.
std::string desktop_exec_argument(std::string_view argument);

// The entry's text: starts `executable` with --background.
std::string autostart_entry(const std::filesystem::path& executable);

// True when the entry is there and not switched off by the desktop (Hidden, or GNOME's own switch).
bool autostart_enabled();

// Writes the entry for `executable`, or removes it. Returns the error text, or nothing on success;
// on failure nothing was changed. A path with a '%' is refused: the desktop would not start it.
std::optional<std::string> enable_autostart(const std::filesystem::path& executable);
std::optional<std::string> disable_autostart();

}  // namespace vistrel
