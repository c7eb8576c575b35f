// What the core does to the shell's windows by their labels: look up, show, focus, hide, close.
#include "shell/gtk_shell.hpp"
#include "shell/web_window.hpp"

namespace vistrel {

GtkShell::WebWindow* GtkShell::find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

bool GtkShell::window_exists(std::string_view label) {
    bool exists = false;
    run_on_main_and_wait([&] { exists = find(label) != nullptr; });
    return exists;
}

ShellError GtkShell::on_window(std::string_view label, const std::function<void(WebWindow&)>& operate) {
    ShellError result;
    run_on_main_and_wait([&] {
        if (auto* w = find(label))
            operate(*w);
        else
            result = "window " + std::string(label) + " not found";
    });
    return result;
}

ShellError GtkShell::show_window(std::string_view label) {
    return on_window(label, [](WebWindow& w) { gtk_widget_show(w.window); });
}

ShellError GtkShell::focus_window(std::string_view label) {
    return on_window(label, [this](WebWindow& w) {
        // A hidden window is not brought up by a focus request.
        if (!gtk_widget_get_visible(w.window)) return;
        gtk_window_present_with_time(GTK_WINDOW(w.window), desktop_->focus_time(w.window));
        gtk_widget_grab_focus(GTK_WIDGET(w.view));
    });
}

ShellError GtkShell::hide_window(std::string_view label) {
    return on_window(label, [](WebWindow& w) { gtk_widget_hide(w.window); });
}

ShellError GtkShell::close_window(std::string_view label) {
    return on_window(label, [](WebWindow& w) { gtk_widget_destroy(w.window); });
}

}  // namespace vistrel
