/*
 * Ties the shell to its application and to the constructing thread, which on_main() treats as the
 * main thread from then on.
 */
#include "shell/gtk_shell.hpp"

#include "platform/url_opener.hpp"
#include "shell/web_window.hpp"

namespace vistrel {

GtkShell::GtkShell(GtkApplication* app, std::vector<std::string> argv)
    : app_(app), argv_(std::move(argv)), main_thread_(std::this_thread::get_id()) {}

GtkShell::~GtkShell() {
    // The timeout carries a bare pointer to this shell and must not fire after it is gone.
    if (release_timer_) g_source_remove(release_timer_);
}

ShellError GtkShell::open_url(std::string_view url) {
    const Outcome<void> opened = open_url_in_default_handler(url);
    return opened ? ShellError() : ShellError(opened.error);
}

}  // namespace vistrel
