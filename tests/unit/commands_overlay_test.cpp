// Opening, closing and toggling the overlay on a scripted desktop: which display, which picture,
// which window context, and what the state and the shell are left with.
#include <gtest/gtest.h>

#include "support/scripted_desktop.hpp"

namespace vistrel {
namespace {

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

}  // namespace
}  // namespace vistrel
