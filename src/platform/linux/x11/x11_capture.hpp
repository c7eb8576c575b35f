#pragma once
// Screen captures on one connection kept for the life of the process, with one attached
// shared-memory segment; the same connection holds the pixmaps of held pictures (ScreenPicture).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/desktop.hpp"
#include "platform/screen_picture.hpp"

namespace vistrel {

// The pixels of the rectangle (points, `scale` device pixels per point), or nothing when the kept
// connection is unavailable (the caller then takes a per-call connection, which reports the errors).
std::optional<Outcome<RgbaImage>> capture_on_kept_connection(const std::string& display_name, const Bounds& area,
                                                             double scale);

// The rectangle copied by the X server into a pixmap of its own, its pixels read only when asked
// for; nothing when the kept connection is unavailable.
std::optional<Outcome<std::shared_ptr<const ScreenPicture>>> hold_on_kept_connection(const std::string& display_name,
                                                                                     const Bounds& area, double scale);

// Events waiting unread on the kept connection (0 without one).
std::size_t kept_connection_events_waiting();

}  // namespace vistrel
