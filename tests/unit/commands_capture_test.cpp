// The capture command on a scripted desktop: crops in device pixels, errors, and the frozen picture
// of an open overlay.
#include <gtest/gtest.h>

#include "support/scripted_desktop.hpp"

namespace vistrel {
namespace {

TEST(CaptureCommand, CropOnAHighDensityDisplayGivesDevicePixelsInAPng) {
    Harness h;
    h.desktop.list = {kRetina};
    auto out = h.call("capture_screen",
                      R"({"crop":{"x":100,"y":50,"width":200,"height":120,"screen_width":1440,"screen_height":900}})");
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value["width"], 400);
    EXPECT_EQ(out.value["height"], 240);
    std::string png = png_bytes(out.value);
    ASSERT_GE(png.size(), 33u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(png, 16), 400u);
    EXPECT_EQ(be32(png, 20), 240u);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 6);  // RGBA
    ASSERT_EQ(h.desktop.captured.size(), 1u);
    EXPECT_EQ(h.desktop.captured[0].x, 100);
    EXPECT_EQ(h.desktop.captured[0].width, 200);
}

TEST(CaptureCommand, WholeDisplayWhenCropIsNullOrMissing) {
    Harness h;
    h.desktop.list = {kLeft, kRetina};  // before any overlay: the first listed display
    for (const char* args : {R"({"crop":null})", "{}"}) {
        SCOPED_TRACE(args);
        auto out = h.call("capture_screen", args);
        ASSERT_TRUE(out.ok) << out.error;
        EXPECT_EQ(out.value["width"], 1920);
        EXPECT_EQ(out.value["height"], 1080);
        EXPECT_EQ(h.desktop.captured.back().x, -1920);
    }
}

TEST(CaptureCommand, ErrorTexts) {
    struct {
        const char* name;
        std::vector<DisplayInfo> displays;
        std::string displays_error, capture_error;
        const char* args;
        const char* expected;
    } cases[] = {
        {"no display at all", {}, "", "", "{}", "Screen 0 not found"},
        {"list fails", {kRetina}, "no monitors", "", "{}", "Failed to get screens: no monitors"},
        {"whole capture fails", {kRetina}, "", "denied", "{}", "Failed to capture screen: denied"},
        {"area capture fails",
         {kRetina},
         "",
         "denied",
         R"({"crop":{"x":1,"y":1,"width":5,"height":5,"screen_width":1440,"screen_height":900}})",
         "Failed to capture area: denied"},
        {"selection beyond the display",
         {kRetina},
         "",
         "",
         R"({"crop":{"x":1500,"y":1,"width":5,"height":5,"screen_width":1440,"screen_height":900}})",
         "Failed to capture area: Area size is invalid"},
        {"crop field missing",
         {kRetina},
         "",
         "",
         R"({"crop":{"x":1,"y":1,"width":5,"height":5,"screen_width":1440}})",
         "invalid args `crop` for command `capture_screen`: missing field `screen_height`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.desktop.list = c.displays;
        h.desktop.displays_error = c.displays_error;
        h.desktop.capture_error = c.capture_error;
        auto out = h.call("capture_screen", c.args);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error, c.expected);
    }
}

TEST(CaptureCommand, UsesTheOverlayDisplayOnceOneWasOpened) {
    Harness h;
    h.desktop.list = {kRetina, kLeft};
    h.state.overlay_screen_id.set(kLeft.id);
    ASSERT_TRUE(h.call("capture_screen").ok);
    EXPECT_EQ(h.desktop.captured.back().x, -1920);
    h.state.overlay_screen_id.set(42u);  // unplugged since
    EXPECT_EQ(h.call("capture_screen").error, "Screen 42 not found");
}

// What the user circled is what was on the screen when the overlay opened: the crop comes from the
// overlay's frozen picture (no veil or stroke of the overlay over it, whatever the screen shows
// now), read from the server once; once the overlay is gone, a crop is the screen of the moment.
TEST(CaptureCommand, WhileTheOverlayIsOpenACropIsCutFromItsFrozenPicture) {
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "picture held by the display server" : "picture in this program");
        Harness h;
        h.desktop.list = {kRetina};
        h.desktop.holds_pictures = held;
        ASSERT_TRUE(h.call("open_overlay").ok);
        const std::size_t captures = h.desktop.captured.size();
        h.desktop.fill = 50;  // the screen changes under the overlay
        const char* crop =
            R"({"crop":{"x":100,"y":50,"width":200,"height":120,"screen_width":1440,"screen_height":900}})";
        for (int i = 0; i < 2; ++i) {
            auto out = h.call("capture_screen", crop);
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(std::pair(out.value["width"], out.value["height"]), std::pair(Json(400), Json(240)));
            EXPECT_EQ(first_channel(out.value), 200);
        }
        EXPECT_EQ(h.desktop.captured.size(), captures + (held ? 1 : 0));  // a held picture read once
        auto outside =
            h.call("capture_screen",
                   R"({"crop":{"x":2000,"y":50,"width":20,"height":20,"screen_width":1440,"screen_height":900}})");
        EXPECT_EQ(outside.error, "Failed to capture area: Area size is invalid");

        h.shell.built[0].on_destroyed();  // the overlay closes
        auto live = h.call("capture_screen", crop);
        ASSERT_TRUE(live.ok) << live.error;
        EXPECT_EQ(first_channel(live.value), 50);
    }
}

// An opening that got no picture: the page takes the whole display itself, and that picture is the
// overlay's frozen one, for the crops as for the cache, until the overlay closes.
TEST(CaptureCommand, WithoutAnOpeningPictureThePagesOwnPictureIsTheFrozenOne) {
    Harness h;
    h.desktop.list = {kRetina};
    h.desktop.capture_error = "the portal did not answer";
    ASSERT_TRUE(h.call("open_overlay").ok);
    EXPECT_EQ(h.call("get_cached_screenshot").value, nullptr);
    h.desktop.capture_error.clear();
    auto whole = h.call("capture_screen");
    ASSERT_TRUE(whole.ok) << whole.error;
    EXPECT_EQ(first_channel(whole.value), 200);
    h.desktop.fill = 50;  // the screen now shows the overlay
    const char* crop = R"({"crop":{"x":100,"y":50,"width":200,"height":120,"screen_width":1440,"screen_height":900}})";
    auto cut = h.call("capture_screen", crop);
    ASSERT_TRUE(cut.ok) << cut.error;
    EXPECT_EQ(first_channel(cut.value), 200);
    EXPECT_EQ(h.call("get_cached_screenshot").value["width"], 2880);

    h.shell.built[0].on_destroyed();  // the overlay closes: nothing of it is kept
    EXPECT_EQ(h.call("get_cached_screenshot").value, nullptr);
    EXPECT_EQ(first_channel(h.call("capture_screen", crop).value), 50);
    EXPECT_EQ(h.call("get_cached_screenshot").value, nullptr);  // a whole picture without an overlay is not kept
    ASSERT_TRUE(h.call("capture_screen").ok);
    EXPECT_EQ(h.call("get_cached_screenshot").value, nullptr);
}

}  // namespace
}  // namespace vistrel
