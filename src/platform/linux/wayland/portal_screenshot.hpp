#pragma once
// The desktop portal's Screenshot interface, for Wayland desktops without wlr-screencopy (GNOME,
// KDE Plasma): a non-interactive picture of the whole desktop. The desktop may ask the user once
// whether Vistrel may take screenshots; a refusal is remembered so that the permission check tells
// the truth until the next attempt.
#include "platform/desktop.hpp"

namespace vistrel {

bool screenshot_portal_available();

// Whether the last request was refused by the user or the desktop.
bool screenshot_portal_refused();

// The whole desktop as the portal saved it (the saved file is removed afterwards). Blocks the
// calling thread, which must not be the main thread, until the portal answers.
Outcome<RgbaImage> portal_screenshot();

}  // namespace vistrel
