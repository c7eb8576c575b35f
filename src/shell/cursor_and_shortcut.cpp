// The pointer and the global shortcut, through the desktop back end, always on the main thread.
#include <vector>

#include "shell/gtk_shell.hpp"
#include "shell/web_window.hpp"
#include "util/log.hpp"

namespace vistrel {

// The check, the window list and the flag are all handled inside one main-thread job, so calls
// from several threads take turns, and a repeated request ends before it reaches the back end.
void GtkShell::set_cursor_hidden(bool hidden) {
    run_on_main_and_wait([&] {
        if (hidden == cursor_hidden_) return;
        // Plain pointers to the windows open at this moment. A window opened later is not in the
        // list, and asking again for the same state does not add it, because of the check above.
        std::vector<GtkWidget*> own_windows;
        for (auto& [label, w] : windows_) own_windows.push_back(w->window);
        desktop_->set_cursor_hidden(hidden, own_windows);
        cursor_hidden_ = hidden;
        log_line(hidden ? "[Vistrel] cursor hidden" : "[Vistrel] cursor shown");
    });
}

void GtkShell::hold_pointer() {
    run_on_main_and_wait([this] { desktop_->hold_pointer(); });
}

void GtkShell::drop_held_pointer() {
    run_on_main_and_wait([this] { desktop_->drop_held_pointer(); });
}

ShellError GtkShell::unregister_shortcuts() {
    ShellError result;
    // The job fills the local result by reference, which works because the call returns only after
    // the job has run; a plain post() would leave it writing to a dead stack frame.
    run_on_main_and_wait([&] { result = desktop_->unbind_shortcut(); });
    return result;
}

ShellError GtkShell::register_shortcut(const KeyCombo& combo) {
    ShellError result;
    run_on_main_and_wait([&] { result = desktop_->bind_shortcut(combo); });
    return result;
}

ShortcutStatus GtkShell::shortcut_status() {
    ShortcutStatus status;
    run_on_main_and_wait([&] { status = desktop_->shortcut_status(); });
    return status;
}

ShellError GtkShell::set_up_desktop_shortcut(const std::string& command) {
    ShellError result;
    run_on_main_and_wait([&] { result = desktop_->set_up_desktop_shortcut(command); });
    return result;
}

ShellError GtkShell::remove_desktop_shortcut() {
    ShellError result;
    run_on_main_and_wait([&] { result = desktop_->remove_desktop_shortcut(); });
    return result;
}

}  // namespace vistrel
