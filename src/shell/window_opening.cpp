// A new window's opening: its picture first, its page loaded once the picture is on screen, the
// page told of the opening once it listens.
#include <string>
#include <utility>

#include "platform/main_loop.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/page_scheme.hpp"
#include "shell/page_script.hpp"
#include "shell/web_window.hpp"

namespace vistrel {

namespace {

// How long a window's page waits for its picture to reach the screen before it loads anyway.
constexpr guint kPageDelayLimit = 250;  // ms

}  // namespace

// A new window's opening: its picture, the page told (once it listens), the window shown. A window
// with a picture loads its page once the picture is on screen: the web process starting beside it
// would slow the picture down, and the picture is what the user waits for.
void GtkShell::open(WebWindow& w, const WindowSpec& spec) {
    set_backdrop(w, spec);
    announce_opening(w);
    if (!w.backdrop)
        request_page(w);
    else
        load_page_soon(w, kPageDelayLimit);
    if (!spec.visible) return;
    if (spec.focused)
        gtk_window_present(GTK_WINDOW(w.window));
    else
        gtk_widget_show(w.window);
}

void GtkShell::load_page_soon(WebWindow& w, guint delay_ms) {
    auto load = [this, label = w.label, serial = w.serial] {
        auto* found = find(label);
        if (found && found->serial == serial) request_page(*found);
    };
    if (delay_ms == 0)
        post_to_main_loop(std::move(load), G_PRIORITY_LOW);
    else
        post_to_main_loop_after(delay_ms, std::move(load), G_PRIORITY_LOW);
}

void GtkShell::request_page(WebWindow& w) {
    if (std::exchange(w.page_requested, true)) return;
    webkit_web_view_load_uri(w.view, (std::string(kAppOrigin) + w.page).c_str());
}

// The page learns that its window opened (and whether the window draws a picture beneath it)
// once its bridge listens: the page asks for that itself, as the load's end can come before the
// page's scripts have run.
void GtkShell::announce_opening(WebWindow& w) {
    w.opening = Json{{"backdrop", w.backdrop != nullptr}, {"veiled", w.veiled}};
    if (w.listening) tell_opening(w);
}

void GtkShell::page_listening(WebWindow& w) {
    w.listening = true;
    if (w.opening) tell_opening(w);  // also again to a page reloaded while its window is open
}

void GtkShell::tell_opening(WebWindow& w) {
    std::string script = "window.__vistrel.opened(" + script_json(*w.opening) + ")";
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace vistrel
