#pragma once
// A global key combination: modifiers and one key, the key named by its X keysym value.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace vistrel {

enum KeyModifier : unsigned {
    kModSuper = 1,  // "Cmd" in stored shortcuts
    kModCtrl = 2,
    kModAlt = 4,
    kModShift = 8,
};

struct KeyCombo {
    unsigned modifiers = 0;
    std::uint32_t keysym = 0;
    bool operator==(const KeyCombo&) const = default;
};

inline constexpr const char* kDefaultShortcut = "Cmd+Shift+Space";

// Reads "Cmd+Shift+Space", "Ctrl+Alt+K", "Ctrl+Ö", "Alt+F5", "Cmd+ArrowUp"...: modifier names and
// one key joined by "+". The key is one character (any layout's) or a name from the list the main
// page's recorder uses (pages/lib/shortcut_keys.json). Fails with a message saying what could not
// be read.
Outcome<KeyCombo> parse_shortcut(std::string_view text);

// `combo` in another program's notation: its names for Ctrl, Alt, Shift and Super, in that order,
// then the keysym's name. {"CTRL+", "ALT+", "SHIFT+", "LOGO+"} writes "SHIFT+LOGO+space".
std::string write_combo(const KeyCombo& combo, const std::array<const char*, 4>& modifier_names);

}  // namespace vistrel
