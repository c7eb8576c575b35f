#pragma once
// The tray icon (StatusNotifierItem through libayatana-appindicator) and its two-item menu.
#include <functional>
#include <string>

namespace vistrel {

// Builds the tray with "Show Vistrel" and "Quit"; the handler gets the item id ("show", "quit").
// Returns the error text when it cannot be built.
std::string build_tray(const std::string& icon_path, std::function<void(const std::string&)> on_item);

// Whether the desktop shows tray icons: a StatusNotifierItem host is registered on the session bus.
// Stock GNOME has none, and there the tray icon is never seen.
bool tray_host_present();

}  // namespace vistrel
