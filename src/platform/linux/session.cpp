/*
 * Reads WAYLAND_DISPLAY afresh on each call; unset or empty means not Wayland.
 */
#include "platform/linux/session.hpp"

#include <cstdlib>

namespace vistrel {

bool wayland_session() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name && *name;
}

}  // namespace vistrel
