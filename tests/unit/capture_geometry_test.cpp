// Display choice, selection rounding and clamping, window hit testing, process names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/screen_geometry.hpp"

namespace vistrel {
namespace {

// Feeds literal display lists, selections and window stacks to the screen geometry functions and
// compares the results, so no real desktop is needed. The larger tests walk a table and name each
// row with SCOPED_TRACE; their checks are EXPECT ones, so a failing row does not hide those after
// it. Two functions work as a chain: pointer_scale gives the divisor that turns device pixels into
// points, and display_at then finds the display holding that point.
struct CropCase {
    const char* name;
    CropParams crop;
    std::uint32_t display_w, display_h;
    std::optional<DisplayArea> expected;
};

TEST(CaptureGeometry, CropAreaRoundsScalesAndClamps) {
    // The crop lists x, y, width, height and the page size; the result lists left, top, right and
    // bottom edges. With a page 720 wide on a display 1440 wide the factor is 2, so x 100 and
    // width 200 become edges 200 and 600. A start left of the display moves to 0 and keeps its
    // width (-20 with width 100 gives 0 to 100), while an overrun on the right is cut. A zero side
    // still yields one pixel.
    const CropCase cases[] = {
        {"same size page", {100, 50, 200, 120, 1440, 900}, 1440, 900, DisplayArea{100, 50, 300, 170}},
        {"half-size page doubles", {100, 50, 200, 120, 720, 450}, 1440, 900, DisplayArea{200, 100, 600, 340}},
        {"click without drag is one point", {10, 10, 0, 0, 100, 100}, 100, 100, DisplayArea{10, 10, 11, 11}},
        {"zero width, some height", {10, 10, 0, 50, 100, 100}, 100, 100, DisplayArea{10, 10, 11, 60}},
        {"half rounds away from zero", {10.5, 0, 5, 5, 100, 100}, 100, 100, DisplayArea{11, 0, 16, 5}},
        {"negative half then clamped", {-10.5, 0, 5, 5, 100, 100}, 100, 100, DisplayArea{0, 0, 5, 5}},
        {"start left of the display moves", {-20, 0, 100, 10, 1000, 1000}, 1000, 1000, DisplayArea{0, 0, 100, 10}},
        {"past the right and bottom edge is cut",
         {950, 980, 100, 100, 1000, 1000},
         1000,
         1000,
         DisplayArea{950, 980, 1000, 1000}},
        {"wholly right of the display", {1200, 10, 10, 10, 1000, 1000}, 1000, 1000, std::nullopt},
        {"wholly below the display", {10, 1000, 10, 10, 1000, 1000}, 1000, 1000, std::nullopt},
        {"huge width saturates without overflow", {10, 10, 1e300, 5, 100, 100}, 100, 100, DisplayArea{10, 10, 100, 15}},
        {"NaN coordinates count as zero", {std::nan(""), 0, 5, 5, 100, 100}, 100, 100, DisplayArea{0, 0, 5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(crop_area(c.crop, c.display_w, c.display_h), c.expected);
    }
}

TEST(CaptureGeometry, RoundingSaturates) {
    EXPECT_EQ(round_to_i32(2.5), 3);
    EXPECT_EQ(round_to_i32(-2.5), -3);
    // Converting a double outside the target's range is undefined behaviour in C++, so the limits
    // have to be applied before the cast, not after it.
    EXPECT_EQ(round_to_i32(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(round_to_i32(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(round_to_u32(-4.0), 0u);
    EXPECT_EQ(round_to_u32(1e12), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(round_to_u32(std::nan("")), 0u);
}

TEST(CaptureGeometry, DisplayUnderThePoint) {
    // A secondary display left of the primary, at negative coordinates.
    std::vector<DisplayInfo> displays = {
        {1, 0, 0, 1440, 900, 2.0f, true},
        {2, -1920, 0, 1920, 1080, 1.0f, false},
        {3, 1440, 0, 1280, 1024, 1.0f, false},
    };
    // Expected is the position in the list, not the display's id: id 1 is at index 0. The left and
    // top edges belong to a display, the right and bottom ones do not: 1439.9 is still on the
    // first, 1440 is on the third, and 2720 (1440 + 1280) is on none.
    struct {
        double x, y;
        std::optional<std::size_t> expected;
    } cases[] = {
        {100, 100, 0},
        {-5, 10, 1},
        {-1920, 0, 1},
        {1439.9, 899, 0},
        {1440, 10, 2},
        {2719, 1023, 2},
        {2720, 10, std::nullopt},
        {100, 900, std::nullopt},
        {-1921, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(display_at(displays, c.x, c.y), c.expected);
    }
}

TEST(CaptureGeometry, PointerInDevicePixelsBecomesPoints) {
    const std::vector<DisplayInfo> primary_hidpi = {{1, 0, 0, 1440, 900, 2.0f, true},
                                                    {2, 1440, 0, 1280, 1024, 1.0f, false}};
    const std::vector<DisplayInfo> two_hidpi_no_primary = {{1, 0, 0, 1280, 720, 2.0f, false},
                                                           {2, 1280, 0, 1280, 720, 2.0f, false}};
    // At scale 2 the second display spans device pixels 2000 to 4000, so 2500 becomes point 1250
    // and lies on it; 500 at scale 1 lies on the first.
    const std::vector<DisplayInfo> mixed_no_primary = {{1, 0, 0, 1000, 800, 1.0f, false},
                                                       {2, 1000, 0, 1000, 800, 2.0f, false}};
    struct {
        const char* name;
        // A reference, so the lists above must outlive the table. The empty list in the last row
        // is a temporary whose life the brace initialization extends to that of the array.
        const std::vector<DisplayInfo>& displays;
        double px, py, scale;
    } cases[] = {
        {"primary sets the scale", primary_hidpi, 2000, 400, 2.0},
        {"primary sets it even over another display", primary_hidpi, 3000, 10, 2.0},
        {"no primary, scale 2", two_hidpi_no_primary, 1500, 100, 2.0},
        {"no primary, second display", two_hidpi_no_primary, 3000, 100, 2.0},
        {"no primary, outside every display: the first's", two_hidpi_no_primary, 99999, 0, 2.0},
        {"no primary, display at scale 1", mixed_no_primary, 500, 100, 1.0},
        {"no primary, display at scale 2 in device pixels", mixed_no_primary, 2500, 100, 2.0},
        {"no display", {}, 10, 10, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(pointer_scale(c.displays, c.px, c.py), c.scale);
    }
    // The measured case: (1500, 100) at scale 2 is the point (750, 50), on the first display.
    double s = pointer_scale(two_hidpi_no_primary, 1500, 100);
    EXPECT_EQ(display_at(two_hidpi_no_primary, 1500 / s, 100 / s), 0u);
    EXPECT_EQ(display_at(two_hidpi_no_primary, 3000 / s, 100 / s), 1u);
}

TEST(CaptureGeometry, FullScreenFlagComparesTopAndHeightOnly) {
    // The third window below still reaches the bottom edge (25 + 875 = 900) and fails because its
    // top is lower than the display's; the fourth starts at the top but is one short in height.
    DisplayInfo d{1, 0, 0, 1440, 900, 1.0f, true};
    EXPECT_TRUE(fills_display_height({200, 0, 300, 900}, d));  // narrower, still full height
    EXPECT_TRUE(fills_display_height({0, -10, 1440, 950}, d));
    EXPECT_FALSE(fills_display_height({0, 25, 1440, 875}, d));  // below a menu bar
    EXPECT_FALSE(fills_display_height({0, 0, 1440, 899}, d));
}

TEST(WindowLookup, TopmostHitSkippingOurOwnAndBelowDesktop) {
    auto entry = [](std::optional<std::string> owner, std::optional<std::string> title, Bounds b,
                    std::optional<std::int32_t> layer = std::nullopt, bool own = false) {
        return WindowEntry{std::move(owner), std::move(title), layer, b, own};
    };
    // Listed front to back, and the first acceptable hit wins, so reordering entries changes the
    // expected answers. Point (10, 10) lies in our overlay, the panel, the editor and the
    // terminal: the first is skipped as our own, the second for its negative layer, and the editor
    // is the answer.
    std::vector<WindowEntry> windows = {
        // Our overlay in front, under whatever name the program file has.
        entry("exe", "Vistrel Overlay", {0, 0, 1920, 1080}, std::nullopt, true),
        entry("Panel", "", {0, 0, 1920, 30}, -1),  // negative layer
        entry("vistrel", "a program of that name", {1500, 900, 100, 100}),
        entry(std::nullopt, std::nullopt, {100, 100, 50, 50}),
        entry("Editor", "notes.txt", {0, 0, 800, 600}),
        entry("Terminal", "bash", {0, 0, 1920, 1080}),
        WindowEntry{"NoBounds", "x", std::nullopt, std::nullopt},
    };
    struct {
        double x, y;
        // A missing owner is reported as Unknown and a missing title as an empty string; nullopt
        // means that no window was hit.
        std::optional<WindowInfo> expected;
    } cases[] = {
        {10, 10, WindowInfo{"Editor", "notes.txt"}},
        {100, 100, WindowInfo{"Unknown", ""}},
        {150, 120, WindowInfo{"Editor", "notes.txt"}},  // right edge of the nameless window is outside
        {800, 10, WindowInfo{"Terminal", "bash"}},
        {1550, 950, WindowInfo{"vistrel", "a program of that name"}},  // not ours: not skipped
        {5000, 5000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        EXPECT_EQ(window_at_point(windows, c.x, c.y), c.expected);
    }
    // A window whose width is missing (0) never matches.
    EXPECT_EQ(window_at_point({entry("A", "a", {0, 0, 0, 100})}, 0, 10), std::nullopt);
}

}  // namespace
}  // namespace vistrel
