/*
 * Turns the session's environment into a display kind, the kind into a desktop, and joins state,
 * pool, platform and bridge. The bridge is built while the platform's desktop is still null, so
 * `use_desktop` has to follow construction.
 */
#include "app/core_assembly.hpp"

#include "commands/command_groups.hpp"
#include "platform/linux/session.hpp"
#include "platform/linux/wayland/wayland_desktop.hpp"
#include "platform/linux/x11/x11_desktop.hpp"

namespace vistrel {

std::optional<DisplayKind> session_display_kind() {
    if (wayland_session()) return DisplayKind::wayland;
    if (x11_display_named()) return DisplayKind::x11;
    return std::nullopt;
}

std::unique_ptr<Desktop> make_desktop(std::optional<DisplayKind> kind) {
    if (!kind) return std::make_unique<UnavailableDesktop>("no display: neither WAYLAND_DISPLAY nor DISPLAY is set");
    if (*kind == DisplayKind::wayland) return std::make_unique<WaylandDesktop>();
    return std::make_unique<X11Desktop>();
}

CoreAssembly::CoreAssembly(Shell& shell) : platform{shell, nullptr}, bridge(command_table(), state, platform, pool) {}

void CoreAssembly::use_desktop(std::unique_ptr<Desktop> chosen) {
    desktop = std::move(chosen);
    // The platform only borrows this pointer; `desktop` owns the object, so both must change
    // together.
    platform.desktop = desktop.get();
}

}  // namespace vistrel
