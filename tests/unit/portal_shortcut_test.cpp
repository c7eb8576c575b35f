// What the shortcut portal's answers are read as, and GNOME's own bindings that keep a combination.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/linux/wayland/gnome_keybindings.hpp"
#include "platform/linux/wayland/portal_shortcut.hpp"

namespace vistrel {
namespace {

GVariant* parsed(const char* text) { return g_variant_ref_sink(g_variant_new_parsed(text)); }

TEST(PortalShortcut, TheBindingsAnswerIsReadFromTheShortcutsItLists) {
    struct Case {
        unsigned response;
        const char* results;
        bool bound;
        const char* trigger;
    } cases[] = {
        {0,
         "{'shortcuts': <[('toggle-overlay', {'description': <'Open'>, 'trigger_description': <'Shift+Super+Space'>})]>}",
         true, "Shift+Super+Space"},
        // GNOME 48 answers a binding that worked with an unset code, often 2, and the list
        {2, "{'shortcuts': <[('toggle-overlay', {'trigger_description': <'Press <Shift><Super>space'>})]>}", true,
         "Press <Shift><Super>space"},
        // bound without a description of its trigger
        {0, "{'shortcuts': <[('toggle-overlay', {'description': <'Open'>})]>}", true, ""},
        // another shortcut's id only, nothing listed, a list of the wrong type: not bound
        {0, "{'shortcuts': <[('other', {'trigger_description': <'Ctrl+K'>})]>}", false, ""},
        {1, "@a{sv} {}", false, ""},
        {2, "@a{sv} {}", false, ""},
        {0, "{'shortcuts': <'not a list'>}", false, ""},
    };
    for (const auto& c : cases) {
        GVariant* results = parsed(c.results);
        ShortcutStatus status = PortalShortcut::bind_outcome(c.response, results);
        EXPECT_EQ(status.active, c.bound) << c.results;
        EXPECT_EQ(status.desktop_trigger, c.trigger) << c.results;
        EXPECT_EQ(status.reason.empty(), c.bound) << c.results;
        g_variant_unref(results);
    }
    GVariant* refused = parsed("@a{sv} {}");
    EXPECT_EQ(PortalShortcut::bind_outcome(1, refused).reason, "the shortcut was refused on the desktop");
    g_variant_unref(refused);
}

TEST(PortalShortcut, TheRequestedTriggerInThePortalsNotation) {
    EXPECT_EQ(PortalShortcut::trigger_text(KeyCombo{kModSuper | kModShift, 0x20}), "SHIFT+LOGO+space");
}

TEST(GnomeKeybindings, AcceleratorsReadAsCombinations) {
    struct Case {
        const char* text;
        std::optional<KeyCombo> combo;
    } cases[] = {
        {"<Shift><Super>space", KeyCombo{kModShift | kModSuper, 0x20}},
        {"Press <Shift><Super>space", KeyCombo{kModShift | kModSuper, 0x20}},
        {"<Primary><Alt>K", KeyCombo{kModCtrl | kModAlt, 'k'}},
        {"<Control>F5", KeyCombo{kModCtrl, 0xffc2}},
        {"<Mod4>Return", KeyCombo{kModSuper, 0xff0d}},
        {"XF86Keyboard", KeyCombo{0, 0x1008ffb3}},
        {"", std::nullopt},
        {"<Shift>", std::nullopt},
        {"<Shift", std::nullopt},
        {"<Bogus>a", std::nullopt},
        {"<Super>NoSuchKey", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_gnome_accelerator(c.text), c.combo) << c.text;
}

// GNOME's desktop-wide defaults, as installed with GTK, bind Super+Shift+Space to selecting the
// previous input source: the default shortcut is held there, a free combination is not.
TEST(GnomeKeybindings, TheDesktopsOwnBindingThatHoldsACombinationIsNamed) {
    setenv("GSETTINGS_BACKEND", "memory", 1);
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.wm.keybindings", TRUE) : nullptr;
    if (!schema) GTEST_SKIP() << "GNOME's desktop-wide settings are not installed";
    g_settings_schema_unref(schema);
    EXPECT_EQ(gnome_binding_holding(KeyCombo{kModShift | kModSuper, 0x20}), "Switch input source backward");
    EXPECT_EQ(gnome_binding_holding(KeyCombo{kModSuper, 0x20}), "Switch input source");
    EXPECT_EQ(gnome_binding_holding(KeyCombo{kModCtrl | kModAlt | kModShift, 'v'}), "");
}

}  // namespace
}  // namespace vistrel
