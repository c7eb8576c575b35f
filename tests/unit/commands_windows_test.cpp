// The window commands on a scripted desktop: the window under a point and the active window.
#include <gtest/gtest.h>

#include "support/scripted_desktop.hpp"

namespace vistrel {
namespace {

// The window under a selection is the one the user saw there: while the overlay is open, the
// window stack as it stood at the opening answers; once it is gone, the stack of the moment.
TEST(WindowCommands, WhileTheOverlayIsOpenTheWindowsAreThoseOfItsPicture) {
    Harness h;
    h.desktop.list = {kRetina};
    const auto window = [](const char* owner) {
        WindowEntry e{std::string(owner), std::string("Title"), 0, Bounds{0, 0, 500, 500}};
        return e;
    };
    h.desktop.windows = {window("Editor")};
    ASSERT_TRUE(h.call("open_overlay").ok);
    h.desktop.windows = {window("Terminal")};  // raised under the overlay
    EXPECT_EQ(h.call("get_window_at_point", R"({"x":10,"y":10})").value["app_name"], "Editor");
    h.shell.built[0].on_destroyed();
    EXPECT_EQ(h.call("get_window_at_point", R"({"x":10,"y":10})").value["app_name"], "Terminal");
}

TEST(WindowCommands, LookupAndActiveWindow) {
    Harness h;
    h.desktop.windows = {WindowEntry{"vistrel", "Vistrel Overlay", std::nullopt, Bounds{0, 0, 1440, 900}, true},
                         WindowEntry{"Editor", std::nullopt, std::nullopt, Bounds{0, 0, 100, 100}}};
    EXPECT_EQ(h.call("get_window_at_point", R"({"x":10,"y":10})").value,
              Json::parse(R"({"app_name":"Editor","title":""})"));
    EXPECT_EQ(h.call("get_window_at_point", R"({"x":100,"y":10})").error, "No window found at point");
    EXPECT_EQ(h.call("get_active_window_info").error, "Failed to get active window: ()");
    h.desktop.active = WindowEntry{std::nullopt, "t", std::nullopt, Bounds{0, 0, 60, 60}};
    EXPECT_EQ(h.call("get_active_window_info").value, Json::parse(R"({"app_name":"Unknown","title":"t"})"));
    EXPECT_TRUE(h.call("get_running_apps").value.is_array());
}

// The main window says what the desktop tells of its windows: every path's answer in one form.
TEST(WindowCommands, TheWindowSourceAndTurningItOn) {
    Harness h;
    EXPECT_EQ(h.call("get_window_source").value,
              Json::parse(R"({"reach":"stack","gnome_extension":null,"extension_id":null})"));
    h.desktop.source = {WindowSource::Reach::active_only, "disabled", "windows@vistrel.corvanta.com"};
    EXPECT_EQ(h.call("get_window_source").value,
              Json::parse(
                  R"({"reach":"active","gnome_extension":"disabled","extension_id":"windows@vistrel.corvanta.com"})"));
    h.desktop.source = {WindowSource::Reach::nothing, "", ""};
    EXPECT_EQ(h.call("get_window_source").value["reach"], "none");

    EXPECT_TRUE(h.call("enable_window_source").ok);
    h.desktop.enable_error = "GNOME Shell does not know the extension: install it, then log out and in again";
    EXPECT_EQ(h.call("enable_window_source").error,
              "Failed to turn on the window list: GNOME Shell does not know the extension: install it, then log "
              "out and in again");
    EXPECT_EQ(h.desktop.enables, 2);
}

TEST(WindowCommands, TheApplicationsOtherNamesComeWithTheWindow) {
    Harness h;
    WindowEntry notes{"Notes", "Passwords", std::nullopt, Bounds{0, 0, 100, 100}};
    add_application_name(notes, "keepassxc");
    add_application_name(notes, "KeePassXC");  // the same name in other letter case
    add_application_name(notes, "notes");  // the owner's
    add_application_name(notes, " \xFF ");
    add_application_name(notes, "");
    EXPECT_EQ(notes.names, (std::vector<std::string>{"keepassxc", "\xEF\xBF\xBD"}));
    h.desktop.windows = {notes};
    h.desktop.active = notes;
    const Json expected = Json::parse(R"({"app_name":"Notes","title":"Passwords","app_names":["keepassxc","\ufffd"]})");
    EXPECT_EQ(h.call("get_window_at_point", R"({"x":10,"y":10})").value, expected);
    EXPECT_EQ(h.call("get_active_window_info").value, expected);
    EXPECT_EQ(WindowInfo::decode(expected).app_names, notes.names);
    EXPECT_TRUE(WindowInfo::decode(Json::parse(R"({"app_name":"A","title":"B"})")).app_names.empty());
}

}  // namespace
}  // namespace vistrel
