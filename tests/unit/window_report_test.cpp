// Reading the window reports of Vistrel's KWin script and GNOME Shell extension: the recorded
// reports (made by the scripts themselves on stand-in desktops, tests/unit/scripts) give the
// shown windows front to back, without the desktop's parts or our own, and the active window.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/linux/wayland/window_report.hpp"
#include "platform/screen_geometry.hpp"
#include "util/files.hpp"

namespace vistrel {
namespace {

const OwnProcess kOwn{4242, "com.corvanta.vistrel"};

std::string recorded(const char* name) {
    auto text = read_text_file(std::filesystem::path(VISTREL_TEST_DATA) / "window_reports" / name);
    EXPECT_TRUE(text) << name;
    return text.value_or("");
}

std::vector<std::string> owners(const std::vector<WindowEntry>& windows) {
    std::vector<std::string> out;
    for (const auto& w : windows) out.push_back(w.owner.value_or("?"));
    return out;
}

std::optional<std::string> program_of(long pid) {
    if (pid == 202) return "firefox-esr";
    return std::nullopt;
}

TEST(WindowReport, KWin6StackingOrderFrontToBack) {
    auto read = read_window_report(recorded("kwin6.json"), kOwn, program_of);
    ASSERT_TRUE(read) << read.error;
    // Ark's dialog on top; the panel, our window, KeePassXC (another activity), Dolphin
    // (minimized), Kate (another desktop) and the desktop left out.
    EXPECT_EQ(owners(read.value->front_to_back),
              (std::vector<std::string>{"org.kde.ark", "firefox", "org.kde.konsole"}));
    const WindowEntry& firefox = read.value->front_to_back[1];
    EXPECT_EQ(firefox.title, "Docs — Mozilla Firefox");
    ASSERT_TRUE(firefox.bounds);
    EXPECT_DOUBLE_EQ(firefox.bounds->x, 300);
    EXPECT_DOUBLE_EQ(firefox.bounds->width, 800);
    EXPECT_EQ(firefox.names, (std::vector<std::string>{"Navigator", "firefox-esr"}));
    EXPECT_FALSE(firefox.own);
    ASSERT_TRUE(read.value->active);
    EXPECT_EQ(read.value->active->owner, "firefox");

    // The point lookup of the overlay finds the topmost window.
    auto at = [&](double x, double y) { return window_at_point(read.value->front_to_back, x, y); };
    EXPECT_EQ(at(600, 600)->app_name, "org.kde.ark");
    EXPECT_EQ(at(400, 400)->app_name, "firefox");
    EXPECT_EQ(at(100, 100)->app_name, "org.kde.konsole");
    EXPECT_FALSE(at(1500, 100));
}

TEST(WindowReport, KWin5ClientListOrderedByStackingNumbers) {
    auto read = read_window_report(recorded("kwin5.json"), kOwn);
    ASSERT_TRUE(read) << read.error;
    // KWin 5 tells no pid: our window is known by its application id.
    EXPECT_EQ(owners(read.value->front_to_back), (std::vector<std::string>{"firefox", "org.kde.konsole"}));
    ASSERT_TRUE(read.value->active);
    EXPECT_EQ(read.value->active->owner, "org.kde.konsole");
    EXPECT_EQ(read.value->active->names, (std::vector<std::string>{"konsole"}));
}

TEST(WindowReport, GnomeShellSandboxedAndGtkApplicationIds) {
    auto read = read_window_report(recorded("gnome.json"), kOwn);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(owners(read.value->front_to_back),
              (std::vector<std::string>{"org.mozilla.firefox", "org.gnome.TextEditor"}));
    const WindowEntry& editor = read.value->front_to_back[1];
    EXPECT_EQ(editor.names, (std::vector<std::string>{"gnome-text-editor"}));  // the class is the app id
    ASSERT_TRUE(read.value->active);
    EXPECT_EQ(read.value->active->owner, "org.mozilla.firefox");
    EXPECT_EQ(read.value->active->names, (std::vector<std::string>{"firefox", "Navigator"}));
}

TEST(WindowReport, OwnActiveWindowIsMarkedNotDropped) {
    const char* report = R"({"windows": [
        {"app_id": "", "class": "com.corvanta.vistrel", "title": "Vistrel", "pid": null,
         "x": 0, "y": 0, "width": 800, "height": 600, "shown": true, "desktop_part": false, "active": true}]})";
    auto read = read_window_report(report, kOwn);
    ASSERT_TRUE(read) << read.error;
    EXPECT_TRUE(read.value->front_to_back.empty());
    ASSERT_TRUE(read.value->active);
    EXPECT_TRUE(read.value->active->own);
}

TEST(WindowReport, ListOrderWhereNotEveryWindowHasAStackingNumber) {
    const char* report = R"({"windows": [
        {"app_id": "a", "stacking": 9, "x": 0, "y": 0, "width": 10, "height": 10, "shown": true},
        {"app_id": "b", "stacking": null, "x": 0, "y": 0, "width": 10, "height": 10, "shown": true},
        {"class": "c", "pid": 77, "x": 0, "y": 0, "width": 0, "height": 10, "shown": true}]})";
    auto read = read_window_report(report, kOwn);
    ASSERT_TRUE(read) << read.error;
    EXPECT_EQ(owners(read.value->front_to_back), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_FALSE(read.value->front_to_back[0].bounds);  // no area: never under a point
    EXPECT_FALSE(read.value->active);
}

TEST(WindowReport, ReportsThatTellNothingFailWithWhy) {
    struct Case {
        const char* report;
        const char* error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"", "the window report is not JSON"},
             {"{\"windows\": [", "the window report is not JSON"},
             {"[]", "the window report is not understood"},
             {"{}", "the window report is not understood"},
             {"{\"windows\": 3}", "the window report is not understood"},
             {"{\"error\": \"TypeError: workspace.stackingOrder is undefined\"}",
              "TypeError: workspace.stackingOrder is undefined"},
         }) {
        auto read = read_window_report(c.report, kOwn);
        EXPECT_FALSE(read) << c.report;
        EXPECT_EQ(read.error, c.error) << c.report;
    }
    // Entries that are not objects are passed over.
    auto read = read_window_report(R"({"windows": [1, "x", null]})", kOwn);
    ASSERT_TRUE(read);
    EXPECT_TRUE(read.value->front_to_back.empty());
}

}  // namespace
}  // namespace vistrel
