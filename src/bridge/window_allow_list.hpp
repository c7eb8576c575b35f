#pragma once
// Which commands each window's page may call, as allow-lists. The overlay shows text written by a
// model, so a page tricked into running script must not reach keys, settings or the session. The
// bridge applies them to every call that comes from a window, whatever the transport.
#include <span>
#include <string_view>

namespace vistrel {

// The labels of the windows that show a page.
inline constexpr std::string_view kPageWindows[] = {"main", "overlay", "image_viewer"};

// The commands the page of the window with this label calls, named one by one (the main page also
// calls the key commands of every provider with a key); empty for any other label.
std::span<const std::string_view> window_allow_list(std::string_view window);

// The commands no page calls: they are there for vistrel-invoke and scripts.
std::span<const std::string_view> commands_for_no_page();

// Whether the window with this label may run the command.
bool window_may_call(std::string_view window, std::string_view command);

}  // namespace vistrel
