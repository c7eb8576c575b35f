#pragma once
// The user's small settings that other commands read.
#include <string>

namespace vistrel {

// The draw mode an overlay starts in: the `draw_mode` setting when it names one, else the mode
// used last ("circle" or "highlight").
std::string starting_draw_mode();

}  // namespace vistrel
