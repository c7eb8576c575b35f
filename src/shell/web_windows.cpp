// Building the shell's windows: a GTK window holding a web view of one page, its picture's layer
// beneath and its strokes' layer above when it is transparent; and the end of each.
#include <cstdlib>

#include "shell/gtk_shell.hpp"
#include "shell/page_assets.hpp"
#include "shell/web_window.hpp"

namespace vistrel {

// The lambda uses result and spec by reference, which holds because the call waits until the main
// thread has run it.
ShellError GtkShell::build_window(const WindowSpec& spec) {
    ShellError result;
    run_on_main_and_wait([&] { result = build_on_main(spec); });
    return result;
}

// Both checks come before anything is made, so a refused spec leaves no window behind. An empty
// result means success.
ShellError GtkShell::build_on_main(const WindowSpec& spec) {
    if (find(spec.label)) return "a window labelled " + spec.label + " already exists";
    if (!find_page_asset(spec.page)) return "page " + spec.page + " not found";
    auto owned = create(spec);
    WebWindow* w = owned.get();
    // Registered before the opening, since a page load that open puts off looks its window up by
    // label. Moving the owner leaves w pointing at the same object.
    windows_.emplace(spec.label, std::move(owned));
    open(*w, spec);
    return std::nullopt;
}

// Escape closes a window that is to close on it (the only ones this handler is connected to) while
// its page cannot hear it yet.
gboolean GtkShell::on_key_press(GtkWidget* window, GdkEventKey* event, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    // FALSE passes the key on, so once the page listens, Escape is left to it.
    if (event->keyval != GDK_KEY_Escape || w->listening) return FALSE;
    // This runs on_destroy, which frees w: nothing here may use w afterwards.
    gtk_widget_destroy(window);
    return TRUE;
}

// Builds and realizes the window but does not show it; open does that. The signals carry the
// WebWindow as a bare pointer, so it must stay at its address until on_destroy.
std::unique_ptr<GtkShell::WebWindow> GtkShell::create(const WindowSpec& spec) {
    WebKitWebContext* context = web_context();

    auto owned = std::make_unique<WebWindow>();
    WebWindow* w = owned.get();
    w->shell = this;
    w->label = spec.label;
    w->page = spec.page;
    // Tells this window from a later one with the same label: a delayed page load runs only if
    // label and serial both match.
    w->serial = next_serial_++;
    w->on_destroyed = spec.on_destroyed;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    w->window = window;
    gtk_window_set_application(GTK_WINDOW(window), app_);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(spec.width), static_cast<int>(spec.height));
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorated);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    // Some window managers (openbox) do not give the keyboard to a window that is already marked as
    // skipping the taskbar when it maps: a window that is to take focus gets the mark once mapped.
    if (spec.skip_taskbar && spec.focused)
        g_signal_connect(window, "map", G_CALLBACK(on_mapped_skip_taskbar), nullptr);
    else
        set_skip_taskbar(window, spec.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), spec.focused);
    if (spec.sticky) gtk_window_stick(GTK_WINDOW(window));
    if (spec.positioned) {
        // With static gravity, x and y place the window's content, not a frame put around it.
        gtk_window_set_gravity(GTK_WINDOW(window), GDK_GRAVITY_STATIC);
        gtk_window_move(GTK_WINDOW(window), static_cast<int>(spec.x), static_cast<int>(spec.y));
    }
    // GTK sizes a window that cannot be resized by what its content requests, not by the default
    // size, so the size is requested as well.
    if (!spec.resizable)
        gtk_widget_set_size_request(window, static_cast<int>(spec.width), static_cast<int>(spec.height));
    if (spec.covers_display) desktop_->cover_display(GTK_WINDOW(window), spec.x, spec.y);
    if (spec.transparent) {
        // The visual must be set before the window is realized below. Where the screen has no RGBA
        // visual, the default one stays.
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
            gtk_widget_set_visual(window, visual);
        gtk_widget_set_app_paintable(window, TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    w->content = content;
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "vistrel", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::vistrel", G_CALLBACK(on_script_message), w);

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, VISTREL_DEV_BUILD ? TRUE : FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Only the first character counts: 1 and 10 turn the echo on, 0 and true do not.
    if (const char* echo = std::getenv("VISTREL_PAGE_CONSOLE"); echo && *echo == '1')
        webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);

    // A view takes its context and content manager only at construction, hence g_object_new with
    // properties.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);  // the view holds it
    w->view = view;
    if (spec.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else {
        GdkRGBA dark{15 / 255.0, 15 / 255.0, 19 / 255.0, 1};  // the pages' background
        webkit_web_view_set_background_color(view, &dark);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    if (spec.transparent) {
        // A picture can be drawn natively beneath the transparent page.
        GtkWidget* layers = gtk_overlay_new();
        // The overlay's main child lies at the bottom and later ones go on top: picture, then
        // page, then strokes.
        w->backdrop_area = gtk_drawing_area_new();
        g_signal_connect(w->backdrop_area, "draw", G_CALLBACK(on_draw_backdrop), w);
        gtk_container_add(GTK_CONTAINER(layers), w->backdrop_area);
        gtk_overlay_add_overlay(GTK_OVERLAY(layers), GTK_WIDGET(view));
        if (spec.stroke_mode) add_stroke_layer(*w, layers, spec);
        gtk_container_add(GTK_CONTAINER(window), layers);
        gtk_widget_show_all(layers);
    } else {
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));
    }
    if (spec.closes_on_escape) g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), w);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), w);
    g_signal_connect(window, "realize", G_CALLBACK(on_realized), this);
    g_signal_connect(window, "unrealize", G_CALLBACK(on_unrealized), this);

    // Creates the GDK window before anything is shown. The realize handler is already connected,
    // so the desktop hears of the window here.
    gtk_widget_realize(window);
    if (cursor_hidden_) desktop_->keep_cursor_hidden_over(window);
    return owned;
}

void GtkShell::set_skip_taskbar(GtkWidget* window, bool skip) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), skip);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), skip);
}

void GtkShell::on_mapped_skip_taskbar(GtkWidget* window, gpointer) { set_skip_taskbar(window, true); }

// The desktop tells our windows from others' while they exist.
void GtkShell::on_realized(GtkWidget* widget, gpointer self) {
    static_cast<GtkShell*>(self)->desktop_->window_realized(widget);
}

void GtkShell::on_unrealized(GtkWidget* widget, gpointer self) {
    static_cast<GtkShell*>(self)->desktop_->window_unrealized(widget);
}

// Ends a window's record when GTK destroys the window. The handlers on the content manager and the
// view go first, as they carry w; the shell and the callback are taken out of w before the erase
// deletes it.
void GtkShell::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<WebWindow*>(data);
    GtkShell* shell = w->shell;
    g_signal_handlers_disconnect_by_data(w->content, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    auto callback = std::move(w->on_destroyed);
    if (shell->find(w->label) == w) shell->windows_.erase(w->label);  // frees w
    shell->release_drawing_memory_soon();
    // Runs last, when this window is no longer found under its label.
    if (callback) callback();
}

}  // namespace vistrel
