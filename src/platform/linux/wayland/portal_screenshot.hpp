#pragma once
// The desktop portal's Screenshot interface, for Wayland desktops without wlr-screencopy (GNOME,
// KDE Plasma): a non-interactive picture of the whole desktop. The desktop may ask the user once
// whether Vistrel may take screenshots; a refusal is remembered so that the permission check tells
// the truth until the next attempt.
#include <chrono>
#include <optional>

#include "platform/desktop.hpp"

typedef struct _GVariant GVariant;

namespace vistrel {

bool screenshot_portal_available();

// Whether the last request was refused by the user or the desktop.
bool screenshot_portal_refused();

// What the user answered when the desktop asked whether programs may take screenshots without a
// dialog (GNOME asks once), as the portal's permission store keeps it for programs outside a
// sandbox: true "yes", false "no", nothing when not asked yet or where no store keeps it.
std::optional<bool> stored_screenshot_permission();
// The same, read from the store's answer to Lookup("screenshot", "screenshot"), an (a{sas}v).
std::optional<bool> screenshot_permission_from_lookup(GVariant* reply);

// How long a screenshot waits for the portal's answer: the desktop may ask the user first.
inline constexpr std::chrono::milliseconds kPortalAnswerWait{120'000};

// The whole desktop as the portal saved it (the saved file is removed afterwards). Blocks the
// calling thread, which must not be the main thread, until the portal answers or `wait` has passed
// ("the screenshot portal did not answer").
Outcome<RgbaImage> portal_screenshot(std::chrono::milliseconds wait = kPortalAnswerWait);

}  // namespace vistrel
