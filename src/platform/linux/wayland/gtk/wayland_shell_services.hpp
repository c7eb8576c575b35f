#pragma once
// The GTK side of the Wayland back end: the shortcut through the desktop portal, the cursor blanked
// over the program's own windows, the overlay on a layer surface, and the pointer caught by surfaces
// over the outputs from the trigger until the overlay shows. Main thread only.
#include "platform/desktop_shell_services.hpp"
#include "platform/linux/wayland/portal_shortcut.hpp"

namespace vistrel {

class WaylandShellServices : public DesktopShellServices {
public:
    void set_shortcut_handler(std::function<void()> on_press) override {
        portal_shortcut_.set_handler(std::move(on_press));
    }
    ShellError bind_shortcut(const KeyCombo& combo) override;
    ShellError unbind_shortcut() override { return portal_shortcut_.unbind(); }
    ShortcutStatus shortcut_status() override;
    ShellError set_up_desktop_shortcut(const std::string& command) override;
    ShellError remove_desktop_shortcut() override;

    void set_cursor_hidden(bool hidden, const std::vector<GtkWidget*>& own_windows) override;
    void keep_cursor_hidden_over(GtkWidget* window) override;

    void cover_display(GtkWindow* window, double x, double y) override;

    // The compositor keeps no picture for us: the shell draws the picture's pixels.
    cairo_surface_t* server_backdrop(GtkWidget*, const ScreenPicture&, double) override { return nullptr; }
    void release_drawing_memory() override {}

    void window_realized(GtkWidget*) override {}
    void window_unrealized(GtkWidget*) override {}
    std::uint32_t focus_time(GtkWidget* window) override;

    void hold_pointer() override;
    void drop_held_pointer() override;
    void hand_held_pointer_to(GtkWidget* window, double left, double top, WindowPointerSink feed) override;

private:
    // GNOME before 48: no shortcut portal, but custom shortcuts that run a command.
    bool offers_gnome_custom_shortcut();

    PortalShortcut portal_shortcut_{desktop_binding_holding};
    KeyCombo combo_;  // the combination last asked for

    static std::string desktop_binding_holding(const std::string& desktop_trigger, const KeyCombo& requested);
};

}  // namespace vistrel
