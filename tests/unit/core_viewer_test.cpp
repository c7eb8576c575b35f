#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/viewer.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;

TEST(ViewerWindow, SizeKeepsAMarginWithinBounds) {
    struct Case {
        double w, h, ew, eh;
    } cases[] = {{100, 50, 400, 300},
                 {3000, 2000, 1800, 1200},
                 {1000, 700, 1128, 828},
                 {272, 172, 400, 300},
                 {1672, 1072, 1800, 1200}};
    for (const auto& c : cases) {
        auto [w, h] = viewer_window_size(c.w, c.h);
        EXPECT_EQ(w, c.ew) << c.w;
        EXPECT_EQ(h, c.eh) << c.h;
    }
}

TEST(Viewer, OpenStoresThePictureAndBuildsOneWindow) {
    CommandHarness h;
    EXPECT_EQ(h.call("get_viewer_image").value, nullptr);
    ASSERT_TRUE(h.call("open_image_viewer", R"({"base64Image":"AAAA","imgWidth":1000,"imgHeight":700})").ok);
    ASSERT_EQ(h.shell.built.size(), 1u);
    const auto& spec = h.shell.built[0];
    EXPECT_EQ(spec.label, "image_viewer");
    EXPECT_EQ(spec.page, "image_viewer.html");
    EXPECT_EQ(spec.title, "Capture");
    EXPECT_EQ(spec.width, 1128);
    EXPECT_EQ(spec.height, 828);
    EXPECT_TRUE(spec.skip_taskbar);  // out of the taskbar and the pager, like the overlay
    EXPECT_TRUE(spec.focused);  // and still takes the keyboard, so that Escape closes it
    EXPECT_TRUE(spec.closes_on_escape);

    ASSERT_TRUE(h.call("open_image_viewer", R"({"base64Image":"BBBB","imgWidth":10,"imgHeight":10})").ok);
    EXPECT_EQ(h.shell.built.size(), 1u);  // the open window is only brought forward
    EXPECT_EQ(h.shell.focused, std::vector<std::string>{"image_viewer"});
    EXPECT_EQ(h.call("get_viewer_image").value, "BBBB");
    EXPECT_EQ(h.call("get_viewer_image").value, "BBBB");
    // Its page is told to show the new picture (the first opening needed no word).
    ASSERT_EQ(h.shell.emitted.size(), 1u);
    EXPECT_EQ(h.shell.emitted[0].first, "viewer-image-changed");
}

TEST(Viewer, OpensCentredOnThePointGiven) {
    CommandHarness h;
    ASSERT_TRUE(h.call("open_image_viewer",
                       R"({"base64Image":"AAAA","imgWidth":1000,"imgHeight":700,"centerX":900,"centerY":500})")
                    .ok);
    const auto& spec = h.shell.built.at(0);
    EXPECT_TRUE(spec.positioned);
    EXPECT_EQ(spec.x, 900 - 1128 / 2);
    EXPECT_EQ(spec.y, 500 - 828 / 2);
    struct Case {
        double cx, cy, w, h, x, y;
    } cases[] = {{500, 400, 400, 300, 300, 250}, {100, 50, 400, 300, 0, 0}};
    for (const auto& c : cases) {
        auto [x, y] = centred_on(c.cx, c.cy, c.w, c.h);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(Viewer, WithoutACentreTheWindowManagerPlacesIt) {
    CommandHarness h;
    ASSERT_TRUE(h.call("open_image_viewer", R"({"base64Image":"AAAA","imgWidth":10,"imgHeight":10})").ok);
    EXPECT_FALSE(h.shell.built.at(0).positioned);
}

TEST(Viewer, SavesTheShownPictureAsItsBytes) {
    vistrel::testing::TempDataHome home;
    CommandHarness h;
    const auto target = home.file("saved.png");
    auto out = h.call("save_viewer_image", Json{{"path", target.string()}});
    EXPECT_EQ(out.error, "Failed to save the picture: no picture is shown");
    EXPECT_FALSE(std::filesystem::exists(target));
    ASSERT_TRUE(h.call("open_image_viewer", R"({"base64Image":"iVBORw0KGgo=","imgWidth":1,"imgHeight":1})").ok);
    ASSERT_TRUE(h.call("save_viewer_image", Json{{"path", target.string()}}).ok);
    EXPECT_EQ(vistrel::testing::slurp(target), std::string("\x89PNG\r\n\x1a\n", 8));
    out = h.call("save_viewer_image", Json{{"path", (home.file("no-such-dir") / "x.png").string()}});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error.rfind("Failed to save the picture: ", 0), 0u) << out.error;
}

TEST(Viewer, TwoQuickCallsShowOneViewer) {
    CommandHarness h;
    h.shell.build_time = std::chrono::milliseconds(200);  // the second call arrives while the first builds
    CommandOutcome first, second;
    std::thread a(
        [&] { first = h.call("open_image_viewer", R"({"base64Image":"AAAA","imgWidth":10,"imgHeight":10})"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread b(
        [&] { second = h.call("open_image_viewer", R"({"base64Image":"BBBB","imgWidth":10,"imgHeight":10})"); });
    a.join();
    b.join();
    EXPECT_TRUE(first.ok) << first.error;
    EXPECT_TRUE(second.ok) << second.error;
    EXPECT_EQ(h.shell.built.size(), 1u);
    EXPECT_EQ(h.shell.focused, std::vector<std::string>{"image_viewer"});
    EXPECT_EQ(h.call("get_viewer_image").value, "BBBB");
}

TEST(Viewer, BuildFailureIsReportedButThePictureIsKept) {
    CommandHarness h;
    h.shell.build_error = "cannot create window";
    auto out = h.call("open_image_viewer", R"({"base64Image":"CCCC","imgWidth":1,"imgHeight":1})");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, "cannot create window");
    EXPECT_EQ(h.call("get_viewer_image").value, "CCCC");
}

TEST(Viewer, ArgumentsUseCamelCaseKeys) {
    CommandHarness h;
    auto out = h.call("open_image_viewer", R"({"base64_image":"x","imgWidth":1,"imgHeight":1})");
    EXPECT_EQ(out.error, "invalid args `base64Image` for command `open_image_viewer`: missing key");
    EXPECT_EQ(h.call("get_viewer_image").value, nullptr);
}
