// The global shortcut at start and from the main window: the user is never left without a trigger.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "commands/shortcut.hpp"
#include "platform/key_combo.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace vistrel {
namespace {

using testing::CommandHarness;
using testing::TempDataHome;

// The same combination appears as "Cmd+Shift+Space" in the notices below, so a new default must be
// changed in both forms.
const KeyCombo kDefault{kModSuper | kModShift, XK_space};
const KeyCombo kCtrlAltK{kModCtrl | kModAlt, XK_k};

// Each row sets the stored text and the combinations the shell will refuse, then checks three
// results: what is registered, what the notice says and that the file is unchanged. A notice
// appears only when the default has replaced another choice.
TEST(ShortcutAtStart, TheStoredOneOrTheDefaultWithANotice) {
    struct {
        const char* name;
        std::optional<std::string> stored;
        std::vector<KeyCombo> refused;
        std::optional<KeyCombo> registered;
        const char* notice;  // the command's answer
    } cases[] = {
        {"stored and registered", "Ctrl+Alt+K\n", {}, kCtrlAltK, "null"},
        {"nothing stored: the default", std::nullopt, {}, kDefault, "null"},
        {"empty stands for the default", "", {}, kDefault, "null"},
        {"unreadable: the default instead",
         "Cmd+Bogus",
         {},
         kDefault,
         R"({"shortcut":"Cmd+Bogus","reason":"unknown key \"Bogus\"","in_effect":"Cmd+Shift+Space"})"},
        {"refused: the default instead",
         "Ctrl+Alt+K",
         {kCtrlAltK},
         kDefault,
         R"({"shortcut":"Ctrl+Alt+K","reason":"the key combination is held by another application","in_effect":"Cmd+Shift+Space"})"},
        // Nothing works: no notice, the main window offers the command line to bind instead.
        {"the default refused too", "Ctrl+Alt+K", {kCtrlAltK, kDefault}, std::nullopt, "null"},
        {"the default itself refused", "", {kDefault}, std::nullopt, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDataHome home;
        if (c.stored) testing::write_raw(home.file("shortcut"), *c.stored);
        CommandHarness h;
        // The refusals must be in place before registration, which happens on the next line.
        h.shell.refused_shortcuts = c.refused;
        register_stored_shortcut(h.state, h.shell);
        EXPECT_EQ(h.shell.shortcut, c.registered);
        // The "null" in the table is parsed into a JSON null, so rows without a notice take the
        // same comparison.
        EXPECT_EQ(h.call("get_shortcut_notice").value, Json::parse(c.notice));
        if (c.stored) {
            // The comparison is byte for byte, so even the newline after "Ctrl+Alt+K" has to
            // survive: start-up must not rewrite the file, also when it falls back to the default.
            EXPECT_EQ(testing::slurp(home.file("shortcut")), *c.stored);  // the choice is kept
        }
    }
}

// Follows one session through three requests: a refused combination, a working one and an
// unreadable one. Only the working one may change the registered shortcut or the notice.
TEST(ShortcutFromTheMainWindow, ARefusedCombinationLeavesTheDefaultWorking) {
    TempDataHome home;
    CommandHarness h;
    h.shell.refused_shortcuts = {kCtrlAltK};
    register_stored_shortcut(h.state, h.shell);
    // The later checks mean something only if the fallback is already in effect here.
    ASSERT_EQ(h.shell.shortcut, kDefault);

    // The spaces around the text show that it is trimmed before parsing; the error is about the
    // combination, not about the text.
    auto out = h.call("register_shortcut", R"({"shortcut":" Ctrl+Alt+K "})");
    EXPECT_EQ(out.error, "Failed to register shortcut: the key combination is held by another application");
    EXPECT_EQ(h.shell.shortcut, kDefault);
    EXPECT_EQ(h.call("get_shortcut_notice").value["in_effect"], "Cmd+Shift+Space");

    // A combination that works takes over and clears the notice.
    ASSERT_TRUE(h.call("register_shortcut", R"({"shortcut":"Ctrl+Ö"})").ok);
    EXPECT_EQ(h.shell.shortcut, (KeyCombo{kModCtrl, XK_odiaeresis}));
    EXPECT_EQ(h.call("get_shortcut_notice").value, nullptr);

    // Text that cannot be read changes nothing.
    EXPECT_EQ(h.call("register_shortcut", R"({"shortcut":""})").error, "Invalid shortcut: the shortcut is empty");
    // The shortcut from the previous request must stay registered, which shows that the text is
    // parsed before the old combination is given up.
    EXPECT_EQ(h.shell.shortcut, (KeyCombo{kModCtrl, XK_odiaeresis}));
    EXPECT_EQ(h.call("get_shortcut_notice").value, nullptr);
}

}  // namespace
}  // namespace vistrel
