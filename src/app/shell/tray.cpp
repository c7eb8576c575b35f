/*
 * Builds a GTK menu, hangs it on an app indicator and keeps the indicator and the click handler in
 * g_tray. A click on an entry reaches on_activate, which passes the entry's id on to that handler.
 * GTK must be initialised before build_tray is called.
 */
#include "app/shell/tray.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

namespace vistrel {
namespace {

struct Tray {
    AppIndicator* indicator = nullptr;
    std::function<void(const std::string&)> on_item;
};

Tray* g_tray = nullptr;  // lives for the whole process

void on_activate(GtkMenuItem*, gpointer id) {
    if (g_tray && g_tray->on_item) g_tray->on_item(static_cast<const char*>(id));
}

}  // namespace

std::string build_tray(const std::string& icon_path, std::function<void(const std::string&)> on_item) {
    namespace fs = std::filesystem;
    fs::path icon(icon_path);
    GtkWidget* menu = gtk_menu_new();
    if (!menu) return "cannot build the tray menu";
    struct Item {
        const char* id;
        const char* text;
    };
    for (Item item : {Item{"show", "Show Vistrel"}, Item{"quit", "Quit"}}) {
        GtkWidget* entry = gtk_menu_item_new_with_label(item.text);
        // The signal keeps only the id pointer, which stays valid after the loop because it points
        // at a string literal.
        g_signal_connect(entry, "activate", G_CALLBACK(on_activate), const_cast<char*>(item.id));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);

    AppIndicator* indicator =
        app_indicator_new("vistrel", icon.stem().c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return "cannot build the tray icon";
    // The icon is looked up by bare name in a directory: /opt/a/b.png becomes name b and theme
    // path /opt/a.
    app_indicator_set_icon_theme_path(indicator, icon.parent_path().c_str());
    app_indicator_set_icon_full(indicator, icon.stem().c_str(), "Vistrel");
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    g_tray = new Tray{indicator, std::move(on_item)};
    return {};
}

}  // namespace vistrel
