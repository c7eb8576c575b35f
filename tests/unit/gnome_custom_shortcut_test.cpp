// Vistrel's custom shortcut in GNOME's settings, kept in memory against GNOME's settings schema.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/linux/wayland/gnome_custom_shortcut.hpp"

namespace vistrel {
namespace {

// Before any test reads a setting: GNOME's schema, and settings that live in this process only.
const bool settings_in_memory = [] {
    setenv("GSETTINGS_SCHEMA_DIR", VISTREL_TEST_GNOME_SCHEMAS, 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    return true;
}();

constexpr const char* kOtherPath = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/";

std::vector<std::string> listed() {
    GSettings* list = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
    gchar** paths = g_settings_get_strv(list, "custom-keybindings");
    std::vector<std::string> out(paths, paths + g_strv_length(paths));
    g_strfreev(paths);
    g_object_unref(list);
    return out;
}

void list_only(const char* path) {
    GSettings* list = g_settings_new("org.gnome.settings-daemon.plugins.media-keys");
    const gchar* paths[] = {path, nullptr};
    g_settings_set_strv(list, "custom-keybindings", paths);
    g_object_unref(list);
}

TEST(GnomeCustomShortcut, IsSetUpChangedAndRemovedBesideTheUsersOwn) {
    ASSERT_TRUE(settings_in_memory && gnome_custom_shortcuts_supported());
    list_only(kOtherPath);  // one the user made
    EXPECT_FALSE(gnome_custom_shortcut());

    ASSERT_EQ(set_gnome_custom_shortcut({"Vistrel", "/usr/bin/vistrel --toggle-overlay", "<Shift><Super>space"}),
              std::nullopt);
    auto shortcut = gnome_custom_shortcut();
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->name, "Vistrel");
    EXPECT_EQ(shortcut->command, "/usr/bin/vistrel --toggle-overlay");
    EXPECT_EQ(shortcut->binding, "<Shift><Super>space");
    EXPECT_EQ(listed(), (std::vector<std::string>{kOtherPath, kGnomeCustomShortcutPath}));

    // a new combination changes the one entry
    ASSERT_EQ(set_gnome_custom_shortcut({"Vistrel", shortcut->command, "<Control><Alt>v"}), std::nullopt);
    EXPECT_EQ(gnome_custom_shortcut()->binding, "<Control><Alt>v");
    EXPECT_EQ(listed(), (std::vector<std::string>{kOtherPath, kGnomeCustomShortcutPath}));

    ASSERT_EQ(remove_gnome_custom_shortcut(), std::nullopt);
    EXPECT_FALSE(gnome_custom_shortcut());
    EXPECT_EQ(listed(), std::vector<std::string>{kOtherPath});
    // nothing of it is left under its path either
    GSettings* entry = g_settings_new_with_path("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding",
                                                kGnomeCustomShortcutPath);
    gchar* command = g_settings_get_string(entry, "command");
    EXPECT_STREQ(command, "");
    g_free(command);
    g_object_unref(entry);
}

TEST(GnomeCustomShortcut, CombinationsInGnomesNotation) {
    struct Case {
        KeyCombo combo;
        const char* accelerator;
    } cases[] = {
        {{kModSuper | kModShift, 0x20}, "<Shift><Super>space"},
        {{kModCtrl | kModAlt, 'k'}, "<Control><Alt>k"},
        {{0, 0xffc2}, "F5"},
        {{kModCtrl, 0xf6}, "<Control>odiaeresis"},
    };
    for (const auto& c : cases) EXPECT_EQ(gnome_accelerator(c.combo), c.accelerator);
}

}  // namespace
}  // namespace vistrel
