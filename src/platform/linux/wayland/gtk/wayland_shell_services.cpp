/*
 * Connects the program's shell services to Wayland: shortcuts go to the desktop portal first, and
 * to a GNOME custom shortcut where the portal offers none and GNOME supports them. Binding,
 * status, setup and removal all ask the same question, offers_gnome_custom_shortcut(), before
 * touching GNOME's settings. Pointer and overlay calls pass on to the pointer catcher and the
 * layer overlay.
 */
#include "platform/linux/wayland/gtk/wayland_shell_services.hpp"

#include <gtk/gtk.h>

#include "platform/linux/wayland/gnome_custom_shortcut.hpp"
#include "platform/linux/wayland/gnome_keybindings.hpp"
#include "platform/linux/wayland/gnome_windows.hpp"
#include "platform/linux/wayland/gtk/layer_overlay.hpp"
#include "platform/linux/wayland/pointer_catcher.hpp"
#include "platform/main_loop.hpp"

namespace vistrel {

// GNOME grabs no portal shortcut over a combination of its own, and tells no one: its settings do.
std::string WaylandShellServices::desktop_binding_holding(const std::string& desktop_trigger,
                                                          const KeyCombo& requested) {
    if (!gnome_shell_running()) return {};
    // The trigger the desktop reports wins over the requested combination, which is used only when
    // the trigger names no key.
    return gnome_binding_holding(parse_gnome_accelerator(desktop_trigger).value_or(requested));
}

ShellError WaylandShellServices::bind_shortcut(const KeyCombo& combo) {
    // Kept before the portal is tried, so a later desktop setup uses this combination even if the
    // binding fails.
    combo_ = combo;
    ShellError error = portal_shortcut_.bind(combo);
    if (!error || !offers_gnome_custom_shortcut()) return error;
    auto custom = gnome_custom_shortcut();
    // With no custom shortcut set up yet, the portal's error stands.
    if (!custom) return error;
    // Set up in GNOME's settings: the new combination goes there.
    custom->binding = gnome_accelerator(combo);
    return set_gnome_custom_shortcut(*custom);
}

ShortcutStatus WaylandShellServices::shortcut_status() {
    ShortcutStatus status = portal_shortcut_.status();
    if (portal_shortcut_.offered() || !offers_gnome_custom_shortcut()) return status;
    auto custom = gnome_custom_shortcut();
    if (!custom) {
        status.desktop_setup = "offered";
        return status;
    }
    // Starts afresh, dropping what the portal said, since the custom shortcut is the one in force.
    status = ShortcutStatus{true};
    status.desktop_setup = "set_up";
    if (auto combo = parse_gnome_accelerator(custom->binding)) status.held_by(gnome_binding_holding(*combo));
    return status;
}

ShellError WaylandShellServices::set_up_desktop_shortcut(const std::string& command) {
    if (!offers_gnome_custom_shortcut()) return DesktopShellServices::set_up_desktop_shortcut(command);
    KeyCombo combo = combo_;
    // No keysym means no combination was asked for yet, so the default shortcut is taken.
    if (!combo.keysym) combo = parse_shortcut(kDefaultShortcut).value.value_or(KeyCombo{});
    return set_gnome_custom_shortcut({"Vistrel", command, gnome_accelerator(combo)});
}

ShellError WaylandShellServices::remove_desktop_shortcut() {
    if (!offers_gnome_custom_shortcut()) return DesktopShellServices::remove_desktop_shortcut();
    return remove_gnome_custom_shortcut();
}

bool WaylandShellServices::offers_gnome_custom_shortcut() {
    return !portal_shortcut_.offered() && gnome_shell_running() && gnome_custom_shortcuts_supported();
}

// Wayland lets a client choose the pointer over its own windows only, which is where it has to
// vanish.
void WaylandShellServices::set_cursor_hidden(bool hidden, const std::vector<GtkWidget*>& own_windows) {
    for (GtkWidget* window : own_windows) blank_cursor(window, hidden);
}

void WaylandShellServices::keep_cursor_hidden_over(GtkWidget* window) { blank_cursor(window, true); }

void WaylandShellServices::cover_display(GtkWindow* window, double x, double y) {
    // The qualified name reaches the free function; without it the method would call itself.
    vistrel::cover_display(window, x, y);
}

std::uint32_t WaylandShellServices::focus_time(GtkWidget*) { return GDK_CURRENT_TIME; }

void WaylandShellServices::hold_pointer() { PointerCatcher::instance().start(); }

void WaylandShellServices::drop_held_pointer() { PointerCatcher::instance().stop(); }

// The held events come in layout points, from the catcher's own thread.
void WaylandShellServices::hand_held_pointer_to(GtkWidget*, double left, double top, WindowPointerSink feed) {
    PointerCatcher::instance().hand_over([feed, left, top](const HeldPointerEvent& e) {
        // The sink is copied into both closures because it runs later, on the main loop. With left
        // at 100, an event at x 130 arrives as 30.
        post_to_main_loop([feed, e, left, top] { feed(e, e.x - left, e.y - top); });
    });
}

}  // namespace vistrel
