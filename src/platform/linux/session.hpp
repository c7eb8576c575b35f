#pragma once
// Which windowing system this session runs: Wayland when the session names a Wayland display,
// X11 otherwise. Chosen once at start; the desktop, the overlay surface and the trigger follow it.
namespace vistrel {

bool wayland_session();

}  // namespace vistrel
