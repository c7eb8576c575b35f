// The per-window allow-lists: which commands each window's page may call, checked by the bridge
// for every call that comes from a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "bridge/bridge.hpp"
#include "bridge/window_allow_list.hpp"
#include "commands/command_groups.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace vistrel {
namespace {

// Checks the window allow-lists at two levels. Most tests ask window_may_call directly, one window
// and command at a time, and compare the lists with command_table() so that the two cannot drift
// apart unnoticed. The last test sends real invocations through the bridge to show that the same
// refusals reach a caller, as a failed outcome with a fixed text. The tests share no state, and a
// change to a window's list usually means changing the expectations here too.
TEST(WindowCapabilities, EachWindowItsOwnCommands) {
    // Refusals are listed beside grants because a list that grew too wide would still pass a table
    // of grants alone. The window "somewhere" has no list, so it is refused even get_language,
    // which the overlay may call.
    struct {
        const char* window;
        const char* command;
        bool allowed;
    } cases[] = {
        {"overlay", "capture_screen", true},
        {"overlay", "analyze_with_claude", true},
        {"overlay", "close_overlay", true},
        {"overlay", "get_api_key", false},
        {"overlay", "open_external_url", false},
        {"overlay", "get_history", false},
        {"overlay", "store_auth_from_url", false},
        {"image_viewer", "get_viewer_image", true},
        {"image_viewer", "get_history", false},
        {"main", "get_api_key", true},
        {"main", "register_shortcut", true},
        {"main", "capture_screen", false},
        {"main", "close_overlay", false},
        {"somewhere", "get_language", false},
        {"overlay", "save_history_follow_up", true},
        {"overlay", "list_local_models", false},
        {"overlay", "get_local_settings", false},
        {"main", "set_local_key", true},
        {"main", "delete_history_entry", true},
        {"overlay", "delete_history_entry", false},
        {"image_viewer", "delete_history_entry", false},
        {"main", "set_interface_language", true},
        {"overlay", "set_interface_language", false},
        {"overlay", "get_interface_language", true},
        {"image_viewer", "get_interface_language", true},
        {"image_viewer", "save_viewer_image", true},
        {"main", "save_viewer_image", false},
        {"overlay", "open_main_window", true},
        {"overlay", "take_main_view", false},
        {"main", "take_main_view", true},
        {"image_viewer", "open_main_window", false},
        {"main", "get_window_source", true},
        {"main", "enable_window_source", true},
        {"overlay", "enable_window_source", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_may_call(c.window, c.command), c.allowed) << c.window << " " << c.command;
    // The rows above are only samples; this total catches a command added to or dropped from the
    // overlay's list that no row names. Each true result adds 1. Swapping one command for another
    // keeps the total at 19, so only the rows can catch that.
    int overlay_commands = 0;
    for (const auto& spec : command_table()) overlay_commands += window_may_call("overlay", spec.name);
    EXPECT_EQ(overlay_commands, 19);
}

// Reading the setting is restricted in the same way as changing it.
TEST(AutostartCommands, OnlyTheMainWindowMayCallThem) {
    for (const char* name : {"get_autostart", "set_autostart"}) {
        EXPECT_TRUE(window_may_call("main", name)) << name;
        EXPECT_FALSE(window_may_call("overlay", name)) << name;
        EXPECT_FALSE(window_may_call("image_viewer", name)) << name;
    }
}

// Each command must be in exactly one of two states: callable from at least one window, or listed
// as for no page. A new command in neither state fails the first check, and one in both fails the
// second.
TEST(WindowAllowLists, EveryCommandHasAPageOrIsForNoPage) {
    std::set<std::string> table;
    for (const auto& spec : command_table()) table.insert(spec.name);
    // Kept in a local so that begin() and end() in the search below belong to the same container.
    const auto for_no_page = commands_for_no_page();
    for (const std::string& name : table) {
        int windows = 0;
        for (std::string_view window : kPageWindows) windows += window_may_call(window, name);
        const bool no_page = std::find(for_no_page.begin(), for_no_page.end(), name) != for_no_page.end();
        EXPECT_TRUE(windows > 0 || no_page) << name << " is in no window's list";
        EXPECT_FALSE(windows > 0 && no_page) << name << " is for no page, yet a window may call it";
    }
    // Each name listed is a command of the table: a misspelt entry would leave its page refused.
    for (std::string_view window : kPageWindows)
        for (std::string_view name : window_allow_list(window))
            EXPECT_TRUE(table.contains(std::string(name))) << window << " lists " << name;
    // The no-page list is checked for stale names as well. The set is keyed by std::string, so the
    // view has to be converted for the lookup.
    for (std::string_view name : for_no_page) EXPECT_TRUE(table.contains(std::string(name))) << name;
}

TEST(WindowAllowLists, TheMainWindowMayNotRunTheOverlaysWork) {
    for (const char* name :
         {"capture_screen", "get_cached_screenshot", "get_cached_window_info", "get_window_at_point", "show_overlay",
          "close_overlay", "set_cursor_hidden", "get_overlay_screen_origin", "analyze_with_claude", "get_viewer_image"})
        EXPECT_FALSE(window_may_call("main", name)) << name;
}

TEST(WindowAllowLists, TheBridgeRefusesWhatTheCallingWindowMayNotCall) {
    // Declared before the harness, so it is destroyed after it and outlasts everything the harness
    // runs.
    testing::TempDataHome home;
    testing::CommandHarness h;
    auto from = [&](std::optional<std::string> window, const char* command) {
        Invocation call;
        call.command = command;
        call.window = std::move(window);
        return h.bridge.invoke_and_wait(std::move(call));
    };
    const CommandOutcome refused = from("overlay", "get_api_key");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "get_api_key is not allowed in window overlay");
    EXPECT_EQ(from("main", "get_cached_screenshot").error, "get_cached_screenshot is not allowed in window main");
    EXPECT_EQ(from("elsewhere", "get_language").error, "get_language is not allowed in window elsewhere");
    // An unknown command from a window gets the allow-list refusal, not "not found": the list is
    // consulted first. The last check sends the same name without a window and does reach the
    // lookup.
    EXPECT_EQ(from("overlay", "no_such_command").error, "no_such_command is not allowed in window overlay");
    // An ok outcome means the command also ran to success, not merely that the list let it
    // through.
    EXPECT_TRUE(from("main", "get_api_key").ok);
    EXPECT_TRUE(from("overlay", "get_language").ok);
    // A caller outside any window (vistrel-invoke, tests) is held to no list.
    EXPECT_TRUE(from(std::nullopt, "get_api_key").ok);
    EXPECT_EQ(from(std::nullopt, "no_such_command").error, "command no_such_command not found");
}

}  // namespace
}  // namespace vistrel
