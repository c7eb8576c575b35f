// Registering the shortcut through the bridge: its error texts and the status the main page shows.
#include <gtest/gtest.h>

#include "support/scripted_desktop.hpp"

namespace vistrel {
namespace {

TEST(ShellCommands, RegisterShortcutErrors) {
    Harness h;
    h.shell.refused_shortcuts = {*parse_shortcut(kDefaultShortcut).value};  // held by another program
    EXPECT_EQ(h.call("register_shortcut", R"({"shortcut":""})").error, "Invalid shortcut: the shortcut is empty");
    EXPECT_EQ(h.call("register_shortcut", R"({"shortcut":"  Cmd+Shift+Space  "})").error,
              "Failed to register shortcut: the key combination is held by another application");
    // Without a working shortcut the main page offers the command line that toggles the overlay.
    auto status = h.call("get_shortcut_status").value;
    EXPECT_EQ(status["active"], false);
    EXPECT_EQ(status["reason"], "this process has no global shortcuts");
    std::string command = status["command"];
    EXPECT_TRUE(command.ends_with(" --toggle-overlay")) << command;
    EXPECT_EQ(command.front(), '/') << command;
}

// Where the desktop's settings run a command on a key for us, that command is the one shown.
TEST(ShellCommands, TheDesktopShortcutRunsTheToggleCommand) {
    Harness h;
    EXPECT_EQ(h.call("set_up_desktop_shortcut").error,
              "Failed to set up the shortcut: this desktop runs no command on a key for Vistrel");
    EXPECT_EQ(h.call("remove_desktop_shortcut").error,
              "Failed to remove the shortcut: this desktop runs no command on a key for Vistrel");
    h.shell.runs_commands_on_keys = true;
    EXPECT_TRUE(h.call("set_up_desktop_shortcut").error.empty());
    EXPECT_EQ(h.shell.desktop_shortcut_command, h.call("get_shortcut_status").value["command"].get<std::string>());
    EXPECT_TRUE(h.call("remove_desktop_shortcut").error.empty());
    EXPECT_FALSE(h.shell.desktop_shortcut_command);
}

}  // namespace
}  // namespace vistrel
