// What the shortcut portal's answers are read as.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/linux/wayland/portal_shortcut.hpp"

namespace vistrel {
namespace {

GVariant* parsed(const char* text) { return g_variant_ref_sink(g_variant_new_parsed(text)); }

TEST(PortalShortcut, TheTriggerTheDesktopDescribesIsReadBack) {
    struct Case {
        const char* results;
        const char* trigger;
    } cases[] = {
        {"{'shortcuts': <[('toggle-overlay', {'description': <'Open'>, 'trigger_description': <'Shift+Super+Space'>})]>}",
         "Shift+Super+Space"},
        // another application's id in the list, or no description: nothing is claimed
        {"{'shortcuts': <[('other', {'trigger_description': <'Ctrl+K'>})]>}", ""},
        {"{'shortcuts': <[('toggle-overlay', {'description': <'Open'>})]>}", ""},
        {"@a{sv} {}", ""},
        {"{'shortcuts': <'not a list'>}", ""},
    };
    for (const auto& c : cases) {
        GVariant* results = parsed(c.results);
        EXPECT_EQ(PortalShortcut::bound_trigger(results), c.trigger) << c.results;
        g_variant_unref(results);
    }
}

TEST(PortalShortcut, TheRequestedTriggerInThePortalsNotation) {
    EXPECT_EQ(PortalShortcut::trigger_text(KeyCombo{kModSuper | kModShift, 0x20}), "SHIFT+LOGO+space");
}

}  // namespace
}  // namespace vistrel
