/*
 * Saves and reads the user's settings through commands, each kept as a small text file in a
 * temporary data home. The tests work from both sides: they write files by hand and read them
 * through the getters, or call the setters and look at the bytes on disk. Getters are lenient and
 * fall back to a default, while the mode setters refuse anything but an exact name. The last test
 * reads the two mode files together, as the choice of the overlay's first drawing mode does.
 */
#include <gtest/gtest.h>

#include "commands/preferences.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;
using vistrel::testing::slurp;
using vistrel::testing::TempDataHome;
using vistrel::testing::write_raw;

// Members are built in order and destroyed in reverse, so the temporary data home is there before
// the harness and outlives it.
struct Preferences : ::testing::Test {
    TempDataHome home;
    CommandHarness h;
    // The check on the outcome does not stop the test: a failed command reports its error and the
    // comparison at the caller still runs.
    Json get(const std::string& name) {
        auto out = h.call(name);
        EXPECT_TRUE(out.ok) << out.error;
        return out.value;
    }
};

// Surrounding whitespace is dropped but letter case counts, so " highlight " is read and "Circle"
// is not. The two settings fall back differently: draw_mode to "latest", last_draw_mode to
// "circle", because "latest" is no mode that can have been used last.
TEST_F(Preferences, ModeGettersFallBackOnAnythingUnexpected) {
    struct Case {
        const char* file;
        std::optional<std::string> content;
        const char* expected;
    } cases[] = {
        {"draw_mode", std::nullopt, "latest"},
        {"draw_mode", "circle\n", "circle"},
        {"draw_mode", "Circle", "latest"},
        {"draw_mode", " highlight ", "highlight"},
        {"draw_mode", "latest", "latest"},
        {"draw_mode", "\xFF", "latest"},
        {"last_draw_mode", std::nullopt, "circle"},
        {"last_draw_mode", "latest", "circle"},
        {"last_draw_mode", "highlight\r\n", "highlight"},
    };
    for (const auto& c : cases) {
        // All cases share one data home; a case without content must find no file left by an
        // earlier one.
        std::filesystem::remove(home.file(c.file));
        if (c.content) write_raw(home.file(c.file), *c.content);
        // The file name doubles as the command's suffix: "draw_mode" is read by get_draw_mode.
        EXPECT_EQ(get(std::string("get_") + c.file), c.expected) << c.file << " " << c.content.value_or("<none>");
    }
}

TEST_F(Preferences, ModeSettersAcceptOnlyExactNames) {
    auto out = h.call("set_draw_mode", R"({"mode":"Circle"})");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "Invalid draw mode: Circle");
    // The name is checked before anything is written, so a refusal does not even create the file.
    EXPECT_FALSE(std::filesystem::exists(home.file("draw_mode")));

    out = h.call("set_draw_mode", R"({"mode":" circle"})");
    // Two spaces: one belongs to the message, the other is the argument's own, echoed untrimmed.
    EXPECT_EQ(out.error, "Invalid draw mode:  circle");
    out = h.call("set_last_draw_mode", R"({"mode":"latest"})");
    EXPECT_EQ(out.error, "Invalid last draw mode: latest");

    ASSERT_TRUE(h.call("set_draw_mode", R"({"mode":"highlight"})").ok);
    EXPECT_EQ(slurp(home.file("draw_mode")), "highlight");
    ASSERT_TRUE(h.call("set_last_draw_mode", R"({"mode":"highlight"})").ok);
    EXPECT_EQ(get("get_last_draw_mode"), "highlight");
}

TEST_F(Preferences, TextSettingsAreTrimmedOnSaveAndRead) {
    ASSERT_TRUE(h.call("set_shortcut", R"({"shortcut":"  Cmd+Shift+K \n"})").ok);
    EXPECT_EQ(slurp(home.file("shortcut")), "Cmd+Shift+K");
    EXPECT_EQ(get("get_shortcut"), "Cmd+Shift+K");
    // Saving an empty text leaves an empty file rather than removing it, and the getter returns
    // that empty text instead of a default shortcut.
    ASSERT_TRUE(h.call("set_shortcut", R"({"shortcut":""})").ok);
    EXPECT_TRUE(std::filesystem::exists(home.file("shortcut")));
    EXPECT_EQ(slurp(home.file("shortcut")), "");
    EXPECT_EQ(get("get_shortcut"), "");

    EXPECT_EQ(get("get_language"), "");
    ASSERT_TRUE(h.call("set_language", R"({"language":"French "})").ok);
    EXPECT_EQ(get("get_language"), "French");
}

TEST_F(Preferences, InterfaceLanguageIsItsOwnSetting) {
    EXPECT_EQ(get("get_interface_language"), "");  // the system's
    // Setting this language emits no event, which is why exactly one is counted after the
    // interface language is set.
    ASSERT_TRUE(h.call("set_language", R"({"language":"French"})").ok);
    ASSERT_TRUE(h.call("set_interface_language", R"({"language":" Japanese\n"})").ok);
    EXPECT_EQ(slurp(home.file("interface_language")), "Japanese");
    EXPECT_EQ(get("get_interface_language"), "Japanese");
    EXPECT_EQ(get("get_language"), "French");
    ASSERT_EQ(h.shell.emitted.size(), 1u);  // the open windows follow
    EXPECT_EQ(h.shell.emitted[0], (std::pair<std::string, Json>{"interface-language-changed", "Japanese"}));
    ASSERT_TRUE(h.call("set_interface_language", R"({"language":""})").ok);
    EXPECT_EQ(get("get_interface_language"), "");
    EXPECT_EQ(get("get_language"), "French");
}

TEST_F(Preferences, OnboardingIsDoneWhenAnyEntryOfThatNameExists) {
    EXPECT_EQ(get("get_onboarding_done"), false);
    // A directory is enough, since only the existence of the entry counts, not its content. It has
    // to go again before the setter can write a regular file at the same path.
    std::filesystem::create_directories(home.file("onboarding_done"));
    EXPECT_EQ(get("get_onboarding_done"), true);
    std::filesystem::remove(home.file("onboarding_done"));
    ASSERT_TRUE(h.call("set_onboarding_done").ok);
    EXPECT_EQ(slurp(home.file("onboarding_done")), "1");
    EXPECT_EQ(get("get_onboarding_done"), true);
}

TEST_F(Preferences, DebugModeTogglesAndIsNeverLost) {
    EXPECT_EQ(get("get_debug_mode"), false);
    EXPECT_EQ(get("toggle_debug_mode"), true);
    EXPECT_EQ(get("toggle_debug_mode"), false);
    std::vector<std::thread> threads;
    // Eight threads make 25 toggles each. The total is even, so the mode must end where it began;
    // if one toggle were lost to a race, 199 would leave it on.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < 25; ++j) h.call("toggle_debug_mode");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(get("get_debug_mode"), false);  // 200 toggles
    EXPECT_EQ(get("is_dev_build"), static_cast<bool>(VISTREL_DEV_BUILD));
}

TEST_F(Preferences, WriteFailureNamesTheSettingAndTheReason) {
    // The data directory is a file: nothing can be written inside it.
    std::filesystem::remove_all(home.data());
    // With a regular file where the directory should be, each write fails on the path itself, and
    // the system's text for that error ends up after the setting's own prefix.
    write_raw(home.root() / "com.corvanta.vistrel", "not a folder");
    struct Case {
        const char* command;
        const char* args;
        const char* prefix;
    } cases[] = {
        {"set_shortcut", R"({"shortcut":"Cmd+K"})", "Failed to save shortcut: "},
        {"set_language", R"({"language":"German"})", "Failed to save language: "},
        {"set_draw_mode", R"({"mode":"circle"})", "Failed to save draw mode: "},
        {"set_last_draw_mode", R"({"mode":"circle"})", "Failed to save last draw mode: "},
        {"set_onboarding_done", "{}", "Failed to save onboarding state: "},
    };
    for (const auto& c : cases) {
        auto out = h.call(c.command, c.args);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, std::string(c.prefix) + "Not a directory") << c.command;
    }
    // Reading over the same broken path is no error: the getter succeeds with its default.
    EXPECT_EQ(get("get_draw_mode"), "latest");
}

// The overlay starts drawing before its page has read a setting: the window is told the mode.
TEST_F(Preferences, TheOverlayStartsInTheSavedModeOrTheOneUsedLast) {
    // A concrete draw_mode wins, and "latest" or an unreadable value defers to last_draw_mode.
    // With "Highlight" and "bogus", the first falls back to "latest", the second to "circle", so
    // the overlay starts with circles.
    struct Case {
        std::optional<std::string> draw_mode, last;
        const char* expected;
    } cases[] = {
        {std::nullopt, std::nullopt, "circle"},
        {"latest", "highlight", "highlight"},
        {"latest", "circle", "circle"},
        {"circle", "highlight", "circle"},
        {" highlight\n", "circle", "highlight"},
        {"Highlight", "bogus", "circle"},
        {std::nullopt, "highlight\n", "highlight"},
    };
    for (const auto& c : cases) {
        // Both files are cleared, since each case may leave out either one.
        for (const char* file : {"draw_mode", "last_draw_mode"}) std::filesystem::remove(home.file(file));
        if (c.draw_mode) write_raw(home.file("draw_mode"), *c.draw_mode);
        if (c.last) write_raw(home.file("last_draw_mode"), *c.last);
        EXPECT_EQ(starting_draw_mode(), c.expected) << c.draw_mode.value_or("-") << "/" << c.last.value_or("-");
    }
}
