#pragma once
// Which commands each window's page may call. The overlay shows text written by a model, so a
// page tricked into running script must not reach keys, settings or the session.
#include <string_view>

namespace vistrel {

// Whether the window with this label may run the command.
bool window_may_call(std::string_view window, std::string_view command);

}  // namespace vistrel
