#pragma once
// A custom keyboard shortcut of GNOME's (Settings > Keyboard > Custom Shortcuts), for GNOME
// versions whose desktop portal binds no global shortcut for applications (before 48): GNOME's
// settings daemon runs its command on the combination. Vistrel keeps one, under its own settings
// path, running `vistrel --toggle-overlay`.
#include <optional>
#include <string>

#include "platform/key_combo.hpp"

namespace vistrel {

inline constexpr const char* kGnomeCustomShortcutPath =
    "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vistrel/";

struct GnomeCustomShortcut {
    std::string name;
    std::string command;
    std::string binding;  // GTK's accelerator notation, "<Shift><Super>space"
};

// Whether this session's GNOME keeps custom shortcuts (its settings daemon's settings are installed).
bool gnome_custom_shortcuts_supported();

// Vistrel's custom shortcut, when it is set up (listed among GNOME's custom shortcuts).
std::optional<GnomeCustomShortcut> gnome_custom_shortcut();

// Sets up Vistrel's custom shortcut, or changes it; nothing, or why it could not.
std::optional<std::string> set_gnome_custom_shortcut(const GnomeCustomShortcut& shortcut);

// Takes Vistrel's custom shortcut out of GNOME's settings; nothing, or why it could not.
std::optional<std::string> remove_gnome_custom_shortcut();

// `combo` in GTK's accelerator notation, as GNOME's settings keep it: "<Shift><Super>space".
std::string gnome_accelerator(const KeyCombo& combo);

}  // namespace vistrel
