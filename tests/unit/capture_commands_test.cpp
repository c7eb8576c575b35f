// The capture, window, overlay and permission commands through the real bridge, on a scripted
// desktop: what they capture, what they answer and what the overlay opening leaves in the state.
#include <glib.h>
#include <gtest/gtest.h>

#include <spng.h>

#include <cstring>
#include <functional>
#include <future>

#include "bridge/bridge.hpp"
#include "commands/command_groups.hpp"
#include "commands/overlay.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "platform/screen_picture.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace vistrel {
namespace {

class ScriptedDesktop : public Desktop {
public:
    std::vector<DisplayInfo> list;
    std::string displays_error;  // non-empty: the display list fails
    std::string capture_error;
    std::vector<WindowEntry> windows;
    std::optional<WindowEntry> active;
    std::optional<std::pair<double, double>> pointer;
    bool pointer_points = false;  // the pointer is given in points, as on Wayland
    std::optional<std::uint32_t> focused;
    std::vector<Bounds> captured;  // areas asked for
    std::mutex mutex;
    // Pictures held as by a display server: how often their pixels were read and their holds freed.
    bool holds_pictures = false;
    std::string read_error;  // non-empty: reading a held picture's pixels fails
    bool copy_made = true;   // false: the server could not make its copy
    std::shared_ptr<int> reads = std::make_shared<int>(0), releases = std::make_shared<int>(0);
    std::uint8_t fill = 200;  // every channel of every pixel the screen shows now

    Outcome<std::vector<DisplayInfo>> displays() override {
        if (!displays_error.empty()) return Outcome<std::vector<DisplayInfo>>::fail(displays_error);
        return Outcome<std::vector<DisplayInfo>>::ok(list);
    }
    Outcome<RgbaImage> capture(const Bounds& area, double scale) override {
        std::lock_guard lock(mutex);
        captured.push_back(area);
        if (!capture_error.empty()) return Outcome<RgbaImage>::fail(capture_error);
        RgbaImage image;
        image.width = static_cast<std::uint32_t>(area.width * scale);
        image.height = static_cast<std::uint32_t>(area.height * scale);
        image.pixels.assign(std::size_t(image.width) * image.height * 4, fill);
        return Outcome<RgbaImage>::ok(std::move(image));
    }
    Outcome<std::shared_ptr<const ScreenPicture>> capture_picture(const Bounds& area, double scale) override {
        if (!holds_pictures) return Desktop::capture_picture(area, scale);
        // The server's copy shows the screen as it was when the picture was taken.
        auto read = [this, area, scale, shown = fill] {
            ++*reads;
            if (!read_error.empty()) return Outcome<RgbaImage>::fail(read_error);
            auto image = capture(area, scale);
            if (image) std::fill(image.value->pixels.begin(), image.value->pixels.end(), shown);
            return image;
        };
        ScreenPicture::ServerCopy copy;
        copy.pixmap = 7;
        copy.settle = [this] { return copy_made; };
        copy.read = read;
        copy.release = [releases = releases] { ++*releases; };
        return Outcome<std::shared_ptr<const ScreenPicture>>::ok(std::make_shared<const ScreenPicture>(
            static_cast<std::uint32_t>(area.width * scale), static_cast<std::uint32_t>(area.height * scale),
            std::move(copy)));
    }
    Outcome<std::vector<WindowEntry>> windows_front_to_back() override {
        return Outcome<std::vector<WindowEntry>>::ok(windows);
    }
    Outcome<WindowEntry> active_window() override {
        if (!active) return Outcome<WindowEntry>::fail("Failed to get active window: ()");
        return Outcome<WindowEntry>::ok(*active);
    }
    std::function<void()> on_pointer;  // runs inside the opening, as it reads the pointer
    std::optional<std::pair<double, double>> pointer_position() override {
        if (on_pointer) on_pointer();
        return pointer;
    }
    bool pointer_in_points() const override { return pointer_points; }
    std::optional<std::uint32_t> focused_display() override { return focused; }
    bool can_capture_screen() override { return displays_error.empty(); }
};

class OverlayShell : public testing::RecordingShell {
public:
    std::vector<std::string> closed;
    int hides = 0, shows = 0;
    int holds = 0, drops = 0;  // of the pointer held for the overlay
    void hold_pointer() override { ++holds; }
    void drop_held_pointer() override { ++drops; }
    bool hidden = false;
    bool end_on_close = false;  // closing ends the last built window at once, as GTK does
    ShellError close_window(std::string_view label) override {
        closed.emplace_back(label);
        std::erase(existing, std::string(label));
        if (end_on_close && !built.empty() && built.back().on_destroyed) built.back().on_destroyed();
        return std::nullopt;
    }
    void set_cursor_hidden(bool h) override {
        if (h == hidden) return;
        (h ? hides : shows)++;
        hidden = h;
    }
};

struct Harness {
    AppState state;
    OverlayShell shell;
    ScriptedDesktop desktop;
    Platform platform{shell, &desktop};
    TaskPool pool{2, 2};
    Bridge bridge{command_table(), state, platform, pool};

    CommandOutcome call(const std::string& name, const std::string& args = "{}",
                        std::optional<std::string> window = std::nullopt) {
        Invocation in;
        in.command = name;
        in.args = Json::parse(args);
        in.window = window;
        return bridge.invoke_and_wait(std::move(in));
    }
};

std::string png_bytes(const Json& result) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(result["base64_image"].get<std::string>().c_str(), &size);
    std::string out(reinterpret_cast<char*>(bytes), size);
    g_free(bytes);
    return out;
}

std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint8_t(s[at + 3]);
}

const DisplayInfo kRetina{7, 0, 0, 1440, 900, 2.0f, true};
const DisplayInfo kLeft{9, -1920, 0, 1920, 1080, 1.0f, false};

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
        {"area capture fails", {kRetina}, "", "denied",
         R"({"crop":{"x":1,"y":1,"width":5,"height":5,"screen_width":1440,"screen_height":900}})",
         "Failed to capture area: denied"},
        {"selection beyond the display", {kRetina}, "", "",
         R"({"crop":{"x":1500,"y":1,"width":5,"height":5,"screen_width":1440,"screen_height":900}})",
         "Failed to capture area: Area size is invalid"},
        {"crop field missing", {kRetina}, "", "", R"({"crop":{"x":1,"y":1,"width":5,"height":5,"screen_width":1440}})",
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

TEST(OverlayOpening, PointerOnASecondaryDisplayAtNegativeCoordinates) {
    Harness h;
    h.desktop.list = {kRetina, kLeft};
    h.desktop.pointer = std::pair{-1000.0 * 2, 300.0 * 2};  // device pixels; primary scale 2
    h.desktop.active = WindowEntry{"Editor", "notes.txt", std::nullopt, Bounds{-1920, 0, 800, 1080}};
    EXPECT_EQ(h.call("get_cached_screenshot").value, nullptr);
    EXPECT_EQ(h.call("get_cached_window_info").value, nullptr);

    ASSERT_TRUE(h.call("open_overlay").ok);
    EXPECT_TRUE(h.state.overlay_open.get());
    ASSERT_EQ(h.shell.built.size(), 1u);
    const WindowSpec& spec = h.shell.built[0];
    EXPECT_EQ(spec.label, "overlay");
    EXPECT_EQ(spec.page, "overlay.html");
    EXPECT_EQ(spec.title, "Vistrel Overlay");
    EXPECT_EQ(std::tuple(spec.x, spec.y, spec.width, spec.height), std::tuple(-1920.0, 0.0, 1920.0, 1080.0));
    EXPECT_TRUE(spec.positioned && !spec.decorated && spec.transparent && spec.always_on_top && spec.sticky &&
                spec.skip_taskbar && !spec.resizable && spec.covers_display && spec.closes_on_escape);
    // The window draws the captured display itself, beneath its page, so it shows at once.
    ASSERT_TRUE(spec.backdrop);
    EXPECT_TRUE(spec.visible);
    EXPECT_EQ(std::pair(spec.backdrop->width(), spec.backdrop->height()), std::pair(1920u, 1080u));
    EXPECT_EQ(spec.backdrop_veil, 0.35);  // the page's veil, laid by the window in the same frame
    EXPECT_EQ(h.call("get_overlay_screen_origin").value, Json::parse("[-1920.0, 0.0]"));
    EXPECT_EQ(h.call("get_overlay_fullscreen_space").value, true);  // full height, narrower
    EXPECT_EQ(h.call("get_cached_window_info").value, Json::parse(R"({"app_name":"Editor","title":"notes.txt"})"));
    auto shot = h.call("get_cached_screenshot").value;
    EXPECT_EQ(shot["width"], 1920);
    EXPECT_EQ(h.call("get_cached_screenshot").value, shot);
    EXPECT_EQ(h.shell.hides, 1);

    // Opening again while it is up does nothing.
    ASSERT_TRUE(h.call("open_overlay").ok);
    EXPECT_EQ(h.shell.built.size(), 1u);

    // Closing from the page clears the flag and closes the calling window; its end shows the pointer.
    ASSERT_TRUE(h.call("close_overlay", "{}", "overlay").ok);
    EXPECT_FALSE(h.state.overlay_open.get());
    EXPECT_EQ(h.shell.closed, std::vector<std::string>{"overlay"});
    spec.on_destroyed();
    EXPECT_EQ(h.shell.shows, 1);
    // Once the overlay is gone it keeps nothing of its opening but the window information.
    EXPECT_EQ(h.call("get_cached_screenshot").value, nullptr);
}

// Where the display server keeps the picture, the opening hands it to the window as it is: its pixels
// come over only when asked for, once, and the hold ends with the overlay.
TEST(OverlayOpening, AHeldPictureIsReadOnlyWhenAskedFor) {
    Harness h;
    h.desktop.list = {kRetina};
    h.desktop.holds_pictures = true;
    ASSERT_TRUE(h.call("open_overlay").ok);
    ASSERT_EQ(h.shell.built.size(), 1u);
    ASSERT_TRUE(h.shell.built[0].backdrop);
    EXPECT_EQ(h.shell.built[0].backdrop->server_pixmap(), 7u);
    EXPECT_TRUE(h.shell.built[0].visible);
    EXPECT_EQ(*h.desktop.reads, 0);
    auto shot = h.call("get_cached_screenshot").value;
    EXPECT_EQ(std::pair(shot["width"], shot["height"]), std::pair(Json(2880), Json(1800)));
    EXPECT_EQ(h.call("get_cached_screenshot").value, shot);
    EXPECT_EQ(*h.desktop.reads, 1);

    h.shell.built[0].on_destroyed();
    EXPECT_EQ(*h.desktop.releases, 0);  // the window, built with it, still draws from it
    h.shell.built.clear();
    EXPECT_EQ(*h.desktop.releases, 1);
}

// A picture the server could not make, or no longer gives: no screenshot, and no second try.
TEST(OverlayOpening, AHeldPictureThatCannotBeReadIsNoScreenshot) {
    for (bool made : {true, false}) {
        Harness h;
        h.desktop.list = {kRetina};
        h.desktop.holds_pictures = true;
        h.desktop.copy_made = made;
        h.desktop.read_error = "the X server no longer holds the picture";
        ASSERT_TRUE(h.call("open_overlay").ok);
        EXPECT_EQ(h.shell.built[0].backdrop->server_pixmap(), made ? 7u : 0u);
        EXPECT_EQ(h.call("get_cached_screenshot").value, nullptr);
        EXPECT_EQ(h.call("get_cached_screenshot").value, nullptr);
        EXPECT_EQ(*h.desktop.reads, made ? 1 : 0);  // the outcome is kept
    }
}

TEST(OverlayOpening, WithoutAPictureThePageShowsTheWindow) {
    Harness h;
    h.desktop.list = {kRetina};
    h.desktop.capture_error = "denied";
    ASSERT_TRUE(h.call("open_overlay").ok);
    ASSERT_EQ(h.shell.built.size(), 1u);
    EXPECT_FALSE(h.shell.built[0].backdrop);
    EXPECT_FALSE(h.shell.built[0].visible);  // nothing to show before the page has loaded
    EXPECT_TRUE(h.state.overlay_open.get());
}

TEST(OverlayOpening, ClosedByOtherMeansThanItsPageTheFlagGoesDown) {
    // Escape before the page has loaded, or the window manager's close: the window ends on its own,
    // and the next press of the shortcut opens a new overlay instead of closing a gone one.
    Harness h;
    h.desktop.list = {kRetina};
    ASSERT_TRUE(h.call("open_overlay").ok);
    ASSERT_TRUE(h.state.overlay_open.get());
    h.shell.built[0].on_destroyed();
    EXPECT_FALSE(h.state.overlay_open.get());
    EXPECT_EQ(h.shell.shows, 1);
}

// Wayland gives the pointer in points: no output's scale divides it, whichever output it is on.
TEST(OverlayOpening, APointerInPointsPicksItsOutputAtAnyScale) {
    const DisplayInfo left{1, 0, 0, 1280, 720, 2.0f, false}, right{2, 1280, 0, 1280, 720, 2.0f, false};
    const DisplayInfo mixed_right{3, 1280, 0, 1920, 1080, 1.0f, false};
    struct {
        const char* name;
        std::vector<DisplayInfo> list;
        std::pair<double, double> pointer;
        double expected_x;
    } cases[] = {
        {"scale 2, pointer on the second output", {left, right}, {1500, 300}, 1280},
        {"scale 2, pointer on the first output", {left, right}, {700, 300}, 0},
        {"scale 2 then scale 1, on the second", {left, mixed_right}, {3000, 900}, 1280},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.desktop.list = c.list;
        h.desktop.pointer = c.pointer;
        h.desktop.pointer_points = true;
        ASSERT_TRUE(h.call("open_overlay").ok);
        ASSERT_EQ(h.shell.built.size(), 1u);
        EXPECT_EQ(h.shell.built[0].x, c.expected_x);
    }
}

TEST(OverlayOpening, FallsBackToTheFirstDisplayAndToUnknownWindow) {
    Harness h;
    h.desktop.list = {kLeft, kRetina};
    h.desktop.pointer = std::pair{99999.0, 5.0};  // outside every display
    ASSERT_TRUE(h.call("open_overlay").ok);
    ASSERT_EQ(h.shell.built.size(), 1u);
    EXPECT_EQ(h.shell.built[0].x, -1920);
    EXPECT_EQ(h.call("get_cached_window_info").value, Json::parse(R"({"app_name":"Unknown","title":"Unknown"})"));
    EXPECT_EQ(h.call("get_overlay_fullscreen_space").value, false);
}

TEST(OverlayOpening, OurOwnActiveWindowIsNoContext) {
    Harness h;
    h.desktop.list = {kRetina};
    h.desktop.active = WindowEntry{"vistrel", "Vistrel", std::nullopt, Bounds{0, 0, 1440, 900}, true};
    ASSERT_TRUE(h.call("open_overlay").ok);
    EXPECT_EQ(h.call("get_cached_window_info").value, Json::parse(R"({"app_name":"Unknown","title":"Unknown"})"));
    EXPECT_EQ(h.call("get_overlay_fullscreen_space").value, false);
}

TEST(OverlayOpening, WithoutAPointerTheFocusedDisplayThenTheFirst) {
    struct {
        const char* name;
        std::optional<std::pair<double, double>> pointer;
        std::optional<std::uint32_t> focused;
        double expected_x;
    } cases[] = {
        {"no pointer: the focused display", std::nullopt, kLeft.id, -1920},
        {"no pointer, nothing focused: the first", std::nullopt, std::nullopt, 0},
        {"a focused id that is not listed: the first", std::nullopt, 12345u, 0},
        {"a known pointer wins over the focus", std::pair{10.0, 10.0}, kLeft.id, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.desktop.list = {kRetina, kLeft};
        h.desktop.pointer = c.pointer;
        h.desktop.focused = c.focused;
        ASSERT_TRUE(h.call("open_overlay").ok);
        ASSERT_EQ(h.shell.built.size(), 1u);
        EXPECT_EQ(h.shell.built[0].x, c.expected_x);
    }
}

TEST(OverlayOpening, FailuresShowThePointerAgainAndLeaveTheFlagDown) {
    {
        Harness h;  // no display
        ASSERT_TRUE(h.call("open_overlay").ok);
        EXPECT_FALSE(h.state.overlay_open.get());
        EXPECT_EQ(std::pair(h.shell.hides, h.shell.shows), std::pair(1, 1));
    }
    {
        Harness h;
        h.desktop.list = {kRetina};
        h.desktop.capture_error = "denied";
        h.shell.build_error = "no windows today";
        ASSERT_TRUE(h.call("open_overlay").ok);
        EXPECT_FALSE(h.state.overlay_open.get());
        EXPECT_EQ(std::pair(h.shell.hides, h.shell.shows), std::pair(1, 1));
        EXPECT_EQ(h.call("get_cached_screenshot").value, nullptr);  // the failed capture leaves it empty
    }
}

TEST(OverlayOpening, StaleOverlayIsClosedFirst) {
    Harness h;
    h.desktop.list = {kRetina};
    h.shell.existing = {"overlay"};
    ASSERT_TRUE(h.call("open_overlay").ok);
    EXPECT_EQ(h.shell.closed, std::vector<std::string>{"overlay"});
    EXPECT_EQ(h.shell.built.size(), 1u);
}

TEST(OverlayOpening, AStaleOverlayEndingInsideTheOpeningKeepsTheNewPicture) {
    Harness h;
    h.desktop.list = {kRetina};
    h.shell.end_on_close = true;
    ASSERT_TRUE(h.call("open_overlay").ok);
    h.state.overlay_open.set(false);  // its page is gone, its window not yet
    ASSERT_TRUE(h.call("open_overlay").ok);
    EXPECT_EQ(h.shell.closed, std::vector<std::string>{"overlay"});
    EXPECT_EQ(h.shell.built.size(), 2u);
    EXPECT_EQ(h.call("get_cached_screenshot").value["width"], 2880);
}

// The first pixel of a capture result, all four channels equal on the scripted screen.
int first_channel(const Json& result) {
    std::string png = png_bytes(result);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    std::vector<unsigned char> pixels(size);
    const int status = spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, 0);
    spng_ctx_free(ctx);
    return status == 0 && size ? pixels[0] : -1;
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
        const char* crop = R"({"crop":{"x":100,"y":50,"width":200,"height":120,"screen_width":1440,"screen_height":900}})";
        for (int i = 0; i < 2; ++i) {
            auto out = h.call("capture_screen", crop);
            ASSERT_TRUE(out.ok) << out.error;
            EXPECT_EQ(std::pair(out.value["width"], out.value["height"]), std::pair(Json(400), Json(240)));
            EXPECT_EQ(first_channel(out.value), 200);
        }
        EXPECT_EQ(h.desktop.captured.size(), captures + (held ? 1 : 0));  // a held picture read once
        auto outside = h.call("capture_screen",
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

// The shortcut's press holds the pointer for the overlay it opens; an opening that builds no
// window lets it go at once, and so does a press that closes the overlay.
TEST(OverlayToggle, ThePointerIsHeldForTheOverlayAndLetGoWithoutOne) {
    testing::TempDataHome home;  // no draw mode saved: circles
    Harness h;
    h.desktop.list = {kRetina};
    toggle_overlay(h.state, h.platform, h.pool);
    h.pool.wait_idle();
    EXPECT_EQ(std::pair(h.shell.holds, h.shell.drops), std::pair(1, 0));
    EXPECT_EQ(h.shell.built[0].stroke_mode, std::optional<std::string>("circle"));
    toggle_overlay(h.state, h.platform, h.pool);
    EXPECT_EQ(std::pair(h.shell.holds, h.shell.drops), std::pair(1, 1));

    h.desktop.displays_error = "no displays";
    toggle_overlay(h.state, h.platform, h.pool);
    h.pool.wait_idle();
    EXPECT_FALSE(h.state.overlay_open.get());
    EXPECT_EQ(std::pair(h.shell.holds, h.shell.drops), std::pair(2, 2));
}

TEST(OverlayToggle, PressOpensPressCloses) {
    Harness h;
    h.desktop.list = {kRetina};
    toggle_overlay(h.state, h.platform, h.pool);
    h.pool.wait_idle();
    EXPECT_TRUE(h.state.overlay_open.get());
    toggle_overlay(h.state, h.platform, h.pool);
    EXPECT_FALSE(h.state.overlay_open.get());
    EXPECT_EQ(h.shell.closed, std::vector<std::string>{"overlay"});
    // A flag left up without a window: the press only resets it.
    h.state.overlay_open.set(true);
    toggle_overlay(h.state, h.platform, h.pool);
    h.pool.wait_idle();
    EXPECT_FALSE(h.state.overlay_open.get());
    EXPECT_EQ(h.shell.built.size(), 1u);
}

// Toggles made while an opening is under way count: an even number closes what it opens.
TEST(OverlayToggle, TogglesDuringAnOpeningAreKept) {
    struct {
        int toggles_meanwhile;
        bool open_at_end;
    } cases[] = {{1, false}, {2, true}, {3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.toggles_meanwhile) + " toggles during the opening");
        Harness h;
        h.desktop.list = {kRetina};
        std::promise<void> entered, go;
        std::shared_future<void> released = go.get_future().share();
        h.desktop.on_pointer = [&, released] {
            entered.set_value();
            released.wait();
        };
        toggle_overlay(h.state, h.platform, h.pool);
        entered.get_future().wait();
        for (int i = 0; i < c.toggles_meanwhile; ++i) toggle_overlay(h.state, h.platform, h.pool);
        go.set_value();
        h.pool.wait_idle();
        EXPECT_EQ(h.state.overlay_open.get(), c.open_at_end);
        EXPECT_EQ(h.shell.built.size(), 1u);
        EXPECT_EQ(h.shell.closed.size(), c.open_at_end ? 0u : 1u);
        EXPECT_EQ(h.shell.holds, 1);
        EXPECT_EQ(h.shell.drops, c.open_at_end ? 0 : 1);
        // The next toggle is the next step: it opens a closed overlay and closes an open one.
        h.desktop.on_pointer = nullptr;
        toggle_overlay(h.state, h.platform, h.pool);
        h.pool.wait_idle();
        EXPECT_EQ(h.state.overlay_open.get(), !c.open_at_end);
    }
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

TEST(WindowCommands, TheApplicationsOtherNamesComeWithTheWindow) {
    Harness h;
    WindowEntry notes{"Notes", "Passwords", std::nullopt, Bounds{0, 0, 100, 100}};
    add_application_name(notes, "keepassxc");
    add_application_name(notes, "KeePassXC");  // the same name in other letter case
    add_application_name(notes, "notes");      // the owner's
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

TEST(PermissionCommands, AnswersOnX11) {
    Harness h;
    EXPECT_EQ(h.call("check_screen_recording_permission").value, Json::parse(R"({"granted":true})"));
    EXPECT_EQ(h.call("request_screen_recording_permission").value, Json::parse(R"({"granted":true})"));
    EXPECT_EQ(h.call("check_accessibility_permission").value, true);
    EXPECT_TRUE(h.call("open_screen_recording_settings").ok);
    h.desktop.displays_error = "cannot open X11 display";
    EXPECT_EQ(h.call("check_screen_recording_permission").value, Json::parse(R"({"granted":false})"));
}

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

}  // namespace
}  // namespace vistrel
