#pragma once
// The names users know their applications by: the Name of the desktop entry that a window's class
// (X11's WM_CLASS) or application id (a Wayland app_id) belongs to. Native, Flatpak and Snap
// entries are found alike, so a sandboxed application is named as its native build is.
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

// The Name (untranslated, as the resolver's words are) of the installed desktop entry that belongs
// to a window class or application id, or nothing when none does. `instance` is X11's WM_CLASS
// instance, tried after the class; empty where there is none.
//
// An entry belongs to a class when, letter case aside, its StartupWMClass is the class, or its
// desktop-file id is the class, or the class is the last part of a reverse-DNS id
// ("org.mozilla.firefox") or one half of a Snap id ("firefox_firefox"); the first of these rules
// that any entry meets decides. Entries are searched where the XDG base directories say
// (XDG_DATA_HOME, then XDG_DATA_DIRS), read afresh whenever one of their folders changed.
std::optional<std::string> desktop_entry_name(std::string_view app_class, std::string_view instance = {});

// The same entry's Name with its desktop-file id (without ".desktop", lower case).
struct DesktopEntryNames {
    std::string name;
    std::string id;
    bool operator==(const DesktopEntryNames&) const = default;
};
std::optional<DesktopEntryNames> desktop_entry_for(std::string_view app_class, std::string_view instance = {});

}  // namespace vistrel
