#pragma once
// Starting at login: an XDG autostart entry that starts this program in the tray.
#include <filesystem>
#include <string>
#include <string_view>

#include "util/outcome.hpp"

namespace vistrel {

// $XDG_CONFIG_HOME/autostart (an absolute XDG_CONFIG_HOME only), else ~/.config/autostart.
std::filesystem::path autostart_dir();

// autostart_dir()/com.corvanta.vistrel.desktop
std::filesystem::path autostart_entry_path();

// One argument of a desktop entry's Exec line, quoted only when it must be.
std::string desktop_exec_argument(std::string_view argument);

// How the entry names `executable`: by its command name when that is what PATH finds (a package's
// /usr/bin/vistrel), so that the entry outlives a move of the file it resolves to; else by its
// absolute path.
std::string autostart_program(const std::filesystem::path& executable);

// The entry's text: starts `executable` with --background; TryExec names it too, so that the
// desktop skips the entry, rather than failing at login, when the program is gone.
std::string autostart_entry(const std::filesystem::path& executable);

// True when the entry is there, not switched off by the desktop (Hidden, or GNOME's own switch),
// and its program (TryExec, else the first word of Exec) can be found.
bool autostart_enabled();

// At start: an entry that is on but whose program can no longer be found (the file was moved) is
// written again for `executable`, the program running now; a failure carries that write's error text.
Outcome<void> refresh_autostart_entry(const std::filesystem::path& executable);

// Writes the entry for `executable`, or removes it. On failure (with its error text) nothing was
// changed. A path with a '%' is refused: the desktop would not start it.
Outcome<void> enable_autostart(const std::filesystem::path& executable);
Outcome<void> disable_autostart();

}  // namespace vistrel
