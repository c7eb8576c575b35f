#pragma once
// The tray icon (StatusNotifierItem through libayatana-appindicator) and its two-item menu.
#include <functional>
#include <string>

namespace vistrel {

// Builds the tray with "Show Vistrel" and "Quit"; the handler gets the item id ("show", "quit").
// Returns the error text when it cannot be built.
std::string build_tray(const std::string& icon_path, std::function<void(const std::string&)> on_item);

}  // namespace vistrel
