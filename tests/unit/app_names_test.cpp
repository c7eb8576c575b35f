#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/app_names.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vistrel {
namespace {

using testing::ScopedEnv;
using testing::TempDataHome;
using testing::write_raw;
namespace fs = std::filesystem;

// The fixture entries (tests/data/applications) as the system's, a temporary folder as the user's.
struct AppNames : ::testing::Test {
    TempDataHome home;
    ScopedEnv system{"XDG_DATA_DIRS", std::string(VISTREL_TEST_DATA)};
    fs::path user = home.root() / "applications";

    void SetUp() override { fs::create_directories(user); }

    // Writes a user entry and marks the folder as changed the way an installation does.
    void install(const std::string& file, const std::string& body) {
        auto before = fs::last_write_time(user);
        write_raw(user / file, "[Desktop Entry]\nType=Application\n" + body);
        fs::last_write_time(user, before + std::chrono::seconds(1));
    }
};

struct Case {
    const char* app_class;
    const char* instance;
    std::optional<std::string> name;
};

TEST_F(AppNames, WindowClassesAndAppIdsNameTheirDesktopEntries) {
    const Case cases[] = {
        {"firefox-esr", "Navigator", "Firefox ESR"},  // native, by StartupWMClass
        {"firefox", "Navigator", "Firefox"},  // Flatpak org.mozilla.firefox
        {"org.mozilla.firefox", "", "Firefox"},  // a Wayland app id is the desktop id
        {"Google-chrome", "google-chrome", "Google Chrome"},  // Flatpak com.google.Chrome
        {"Slack", "slack", "Slack"},  // last part of com.slack.Slack
        {"Code", "code", "Visual Studio Code"},  // last part of com.visualstudio.code
        {"chromium", "chromium", "Chromium Web Browser"},  // Snap chromium_chromium
        {"Gnome-terminal", "gnome-terminal-server", "Terminal"},
        {"kde-dolphin", "", "Dolphin"},  // an entry in a sub-folder
        {"", "firefox-esr", "Firefox ESR"},  // the instance alone
        {"retired", "", std::nullopt},  // Hidden: removed
        {"homepage", "", std::nullopt},  // not an application
        {"nameless", "", std::nullopt},  // no Name
        {"pattern_window", "pattern_window", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop_entry_name(c.app_class, c.instance), c.name) << c.app_class << " / " << c.instance;
}

TEST_F(AppNames, TheEntryFoundGivesItsIdBesideItsName) {
    EXPECT_EQ(desktop_entry_for("Gnome-terminal", "gnome-terminal-server"),
              (DesktopEntryNames{"Terminal", "org.gnome.terminal"}));
    EXPECT_EQ(desktop_entry_for("kde-dolphin"), (DesktopEntryNames{"Dolphin", "kde-dolphin"}));
    // A user's entry can give a password manager's window another Name; its id stays one of its names.
    install("notes.desktop", "Name=Notes\nStartupWMClass=keepassxc\n");
    EXPECT_EQ(desktop_entry_for("keepassxc", "keepassxc"), (DesktopEntryNames{"Notes", "notes"}));
    EXPECT_EQ(desktop_entry_for("pattern_window"), std::nullopt);
}

TEST_F(AppNames, AStartupWmClassWinsOverAnIdOfTheSameWord) {
    // "firefox" is Flatpak Firefox's StartupWMClass and also the last part of this entry's id.
    install("org.example.firefox.desktop", "Name=Some Other Firefox\n");
    EXPECT_EQ(desktop_entry_name("firefox", "Navigator"), "Firefox");
}

TEST_F(AppNames, UserEntriesComeFirstAndInstallationsAreSeen) {
    EXPECT_EQ(desktop_entry_name("Slack", "slack"), "Slack");
    install("com.slack.Slack.desktop", "Name=Slack (work)\n");
    EXPECT_EQ(desktop_entry_name("Slack", "slack"), "Slack (work)");
    install("com.visualstudio.code.desktop", "Name=Gone\nHidden=true\n");
    EXPECT_EQ(desktop_entry_name("Code", "code"), std::nullopt);
    install("pattern_window.desktop", "Name=Pattern Viewer\n");
    EXPECT_EQ(desktop_entry_name("pattern_window", ""), "Pattern Viewer");
}

}  // namespace
}  // namespace vistrel
