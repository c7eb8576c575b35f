#pragma once
// Where the pointer is, on a Wayland compositor that tells no client: for a moment, a transparent
// layer-shell surface covers each output; the compositor then says which one the pointer entered,
// and where. Works where layer-shell is offered (wlroots compositors, KDE Plasma).
#include <optional>
#include <utility>

namespace vistrel {

// The pointer in desktop points, or nothing when the compositor has no layer-shell, no pointer,
// or does not say within `timeout_ms`.
std::optional<std::pair<double, double>> probe_pointer(int timeout_ms);

}  // namespace vistrel
