#pragma once
// The windows of a GNOME session, which GNOME Shell gives no client: Vistrel's own GNOME Shell
// extension (data/gnome-shell-extension, uuid windows@vistrel.corvanta.com) exports, inside the
// shell's connection to the session bus,
//   org.gnome.Shell /com/corvanta/Vistrel/Windows com.corvanta.Vistrel.Windows.Windows() -> s
// answering with a window report (window_report.hpp). Whether the extension is there and on comes
// from the shell's own extension service:
//   org.gnome.Shell /org/gnome/Shell org.gnome.Shell.Extensions.GetExtensionInfo(uuid) -> a{sv}
#include <gio/gio.h>

#include <optional>
#include <string>

#include "util/outcome.hpp"

namespace vistrel {

inline constexpr const char* kGnomeWindowExtensionUuid = "windows@vistrel.corvanta.com";

// How long the shell may take to answer: it answers on its main thread, between frames.
inline constexpr int kGnomeShellAnswerMs = 1000;

// Whether GNOME Shell owns its name on the session bus.
bool gnome_shell_running();

// The extension's window report, or why there is none ("the Vistrel window list extension of
// GNOME Shell does not answer" when it is missing or turned off).
Outcome<std::string> gnome_window_report(int timeout_ms = kGnomeShellAnswerMs);

enum class GnomeExtensionState {
    no_gnome_shell,  // this session runs no GNOME Shell
    absent,  // not installed, or installed after the shell started (it sees it after a new login)
    disabled,  // installed and turned off (by the user, or all extensions are)
    failed,  // turned on but failed to start, or made for other versions of GNOME Shell
    active,
};

// What GetExtensionInfo's answer (an a{sv}, empty for an unknown extension) says of the extension.
GnomeExtensionState gnome_extension_state_from_info(GVariant* info);

// The extension's state in this session, asked of GNOME Shell.
GnomeExtensionState gnome_window_extension_state();

// Turns the extension on in GNOME Shell, which then loads it at once; nothing, or why it could not
// (the shell does not know it: it was installed after the login, or not at all).
std::optional<std::string> gnome_enable_window_extension();

// "no-gnome-shell", "absent", "disabled", "failed" or "active", as the pages would be told.
const char* gnome_extension_state_name(GnomeExtensionState state);

}  // namespace vistrel
