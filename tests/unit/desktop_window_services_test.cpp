// The parts of the GNOME Shell and accessibility-bus paths that need no bus: what the shell's
// extension info says of Vistrel's extension, and how an accessible window becomes a window.
#include <gtest/gtest.h>

#include "platform/linux/atspi_focus.hpp"
#include "platform/linux/session_bus.hpp"
#include "platform/linux/wayland/gnome_windows.hpp"

namespace vistrel {
namespace {

TEST(GnomeExtensionState, FromTheShellsExtensionInfo) {
    struct Case {
        const char* info;  // GVariant text of GetExtensionInfo's a{sv}
        GnomeExtensionState expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"@a{sv} {}", GnomeExtensionState::absent},
             {"{'uuid': <'windows@vistrel.corvanta.com'>, 'state': <1.0>, 'enabled': <true>}",
              GnomeExtensionState::active},
             {"{'state': <2.0>, 'enabled': <false>}", GnomeExtensionState::disabled},
             {"{'state': <2.0>, 'enabled': <true>}", GnomeExtensionState::disabled},  // all extensions off
             {"{'state': <3.0>, 'error': <'SyntaxError'>}", GnomeExtensionState::failed},
             {"{'state': <4.0>}", GnomeExtensionState::failed},  // made for other versions
             {"{'state': <6.0>}", GnomeExtensionState::disabled},  // loaded, never turned on
             {"{'state': <99.0>}", GnomeExtensionState::absent},
             {"{'uuid': <'windows@vistrel.corvanta.com'>}", GnomeExtensionState::absent},
             {"{'state': <'1'>}", GnomeExtensionState::absent},
         }) {
        VariantPtr info(g_variant_ref_sink(g_variant_new_parsed(c.info)));
        EXPECT_EQ(gnome_extension_state_from_info(info.get()), c.expected) << c.info;
    }
    EXPECT_EQ(gnome_extension_state_from_info(nullptr), GnomeExtensionState::absent);
    EXPECT_STREQ(gnome_extension_state_name(GnomeExtensionState::active), "active");
    EXPECT_STREQ(gnome_extension_state_name(GnomeExtensionState::no_gnome_shell), "no-gnome-shell");
}

TEST(AccessibleWindow, BecomesAWindowEntry) {
    struct Case {
        AccessibleWindow window;
        std::optional<std::string> program;
        std::optional<std::string> owner;
        std::vector<std::string> names;
        bool own;
    };
    for (const Case& c : std::initializer_list<Case>{
             {{"gedit", "notes.txt - gedit", 300}, "gedit", "gedit", {}, false},
             {{"Firefox", "Docs — Mozilla Firefox", 301}, "firefox-esr", "Firefox", {"firefox-esr"}, false},
             {{"", "Untitled", 302}, "soffice.bin", "soffice.bin", {}, false},
             {{"", "Untitled", std::nullopt}, std::nullopt, std::nullopt, {}, false},
             {{"vistrel", "Vistrel", 4242}, "vistrel", "vistrel", {}, true},
         }) {
        auto entry = accessible_window_entry(c.window, c.program, 4242);
        ASSERT_EQ(entry.has_value(), c.owner.has_value()) << c.window.title;
        if (!entry) continue;
        EXPECT_EQ(entry->owner, c.owner);
        EXPECT_EQ(entry->title, c.window.title);
        EXPECT_EQ(entry->names, c.names);
        EXPECT_EQ(entry->own, c.own);
        EXPECT_FALSE(entry->bounds);  // the accessibility bus tells no place on a Wayland desktop
    }
}

}  // namespace
}  // namespace vistrel
