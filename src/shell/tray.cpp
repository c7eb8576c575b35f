/*
 * Puts an icon with a small menu in the desktop's tray and passes each click to a handler as the
 * entry's id. The handler waits behind a process-wide pointer, set once the indicator is complete,
 * where the menu's callback finds it. A separate query asks the session bus whether a host is
 * there to show such icons; building does not depend on its answer.
 */
#include "shell/tray.hpp"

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
        // The ids are string literals, so the pointer outlives the loop's copy of the item.
        g_signal_connect(entry, "activate", G_CALLBACK(on_activate), const_cast<char*>(item.id));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
    }
    gtk_widget_show_all(menu);

    // The icon goes in as a name and a folder: /a/b/tray.png becomes the name tray, without its
    // ending, and the theme path /a/b.
    AppIndicator* indicator =
        app_indicator_new("vistrel", icon.stem().c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (!indicator) return "cannot build the tray icon";
    app_indicator_set_icon_theme_path(indicator, icon.parent_path().c_str());
    app_indicator_set_icon_full(indicator, icon.stem().c_str(), "Vistrel");
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    g_tray = new Tray{indicator, std::move(on_item)};
    return {};
}

bool tray_host_present() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // Blocks for two seconds at most, and does not start a watcher that is not running.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;  // no watcher, so no host
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // The type is checked first, as g_variant_get_boolean accepts only a boolean.
    bool registered = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return registered;
}

}  // namespace vistrel
