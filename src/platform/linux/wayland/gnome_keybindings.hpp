#pragma once
// GNOME's own key bindings, which take a combination before any application's global shortcut: the
// shell grabs a portal shortcut only where none of its bindings holds the combination already, and
// says nothing when one does. Super+Shift+Space, for one, selects the previous input source.
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_combo.hpp"

namespace vistrel {

// A combination in GTK's accelerator notation ("<Shift><Super>space", "<Primary>k"); a leading
// description is skipped ("Press <Shift><Super>space", as GNOME describes a bound shortcut).
// The keysym is the lower-case one. Nothing when no key is named.
std::optional<KeyCombo> parse_gnome_accelerator(std::string_view text);

// The summary of the GNOME key binding that holds `combo` ("Switch input source backward"), read
// from the desktop's settings; empty when none does or the settings are not installed.
std::string gnome_binding_holding(const KeyCombo& combo);

}  // namespace vistrel
