#pragma once
#include <string>
#include <vector>

#include "util/embedded.hpp"

namespace vistrel {

// The PNG icons under icons/, compiled in (see this folder's CMakeLists.txt).
const std::vector<EmbeddedFile>& embedded_icons();

// Sets the default window icon from the compiled-in icons and writes the tray's copy to a file;
// returns that file's path ("" when it could not be written).
std::string install_icons();

}  // namespace vistrel
