#pragma once
// The GTK side of the X11 back end: the shortcut as a key grab on the root window, the cursor
// hidden over the whole screen (XFixes), the picture drawn from the server's pixmap, and the
// pointer grabbed from the shortcut's press until the overlay shows. Main thread only.
#include "platform/desktop_shell_services.hpp"
#include "platform/linux/x11/gtk/early_pointer.hpp"
#include "platform/linux/x11/gtk/global_hotkey.hpp"

namespace vistrel {

class X11ShellServices : public DesktopShellServices {
public:
    void set_shortcut_handler(std::function<void()> on_press) override { hotkey_.set_handler(std::move(on_press)); }
    ShellError bind_shortcut(const KeyCombo& combo) override { return hotkey_.grab(combo); }
    ShellError unbind_shortcut() override { return hotkey_.ungrab(); }
    ShortcutStatus shortcut_status() override { return hotkey_.status(); }

    void set_cursor_hidden(bool hidden, const std::vector<GtkWidget*>& own_windows) override;
    void keep_cursor_hidden_over(GtkWidget*) override {}  // hidden over the whole screen already

    // The window's own position, size and keeping above cover the display.
    void cover_display(GtkWindow*, double, double) override {}

    cairo_surface_t* server_backdrop(GtkWidget* window, const ScreenPicture& picture, double width) override;
    void release_drawing_memory() override;

    void window_realized(GtkWidget* window) override;
    void window_unrealized(GtkWidget* window) override;
    std::uint32_t focus_time(GtkWidget* window) override;

    void hold_pointer() override { early_pointer_.hold(); }
    void drop_held_pointer() override { early_pointer_.release(nullptr); }
    void hand_held_pointer_to(GtkWidget* window, double left, double top, WindowPointerSink feed) override;

private:
    GlobalHotkey hotkey_;
    EarlyPointer early_pointer_;
};

}  // namespace vistrel
