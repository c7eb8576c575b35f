// A rotated or mirrored Wayland output's buffer turned into the picture the user sees.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/wayland/output_transform.hpp"

namespace vistrel {
namespace {

// A picture of one letter a pixel, rows split by '/': "abc/def" is 3 wide and 2 high.
RgbaImage letters(const std::string& rows) {
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(rows.find('/') == std::string::npos ? rows.size() : rows.find('/'));
    for (char c : rows) {
        if (c == '/') continue;
        image.pixels.insert(image.pixels.end(), {std::uint8_t(c), 0, 0, 255});
    }
    image.height = static_cast<std::uint32_t>(image.pixels.size() / 4 / image.width);
    return image;
}

std::string rows_of(const RgbaImage& image) {
    std::string out;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        if (y) out += '/';
        for (std::uint32_t x = 0; x < image.width; ++x) out += char(image.pixels[(y * image.width + x) * 4]);
    }
    return out;
}

TEST(OutputTransform, EachTransformUndone) {
    // The buffer of a panel 3 pixels wide and 2 high, as the compositor copies it.
    struct {
        OutputTransform transform;
        const char* shown;
    } cases[] = {
        {0, "abc/def"},  // normal
        {1, "da/eb/fc"},  // 90: the buffer turned clockwise
        {2, "fed/cba"},  // 180
        {3, "cf/be/ad"},  // 270: turned counter-clockwise
        {4, "cba/fed"},  // mirrored
        {5, "ad/be/cf"},  // mirrored, 90
        {6, "def/abc"},  // mirrored, 180
        {7, "fc/eb/da"},  // mirrored, 270
        {8, "abc/def"},  // unknown: left as it is
        {-1, "abc/def"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transform);
        EXPECT_EQ(rows_of(undo_output_transform(letters("abc/def"), c.transform)), c.shown);
        EXPECT_EQ(swaps_sides(c.transform),
                  c.transform == 1 || c.transform == 3 || c.transform == 5 || c.transform == 7);
    }
}

TEST(OutputTransform, KeepsWholePixels) {
    RgbaImage image;
    image.width = 2;
    image.height = 1;
    image.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    auto turned = undo_output_transform(image, 3);
    EXPECT_EQ(std::pair(turned.width, turned.height), std::pair(1u, 2u));
    EXPECT_EQ(turned.pixels, (std::vector<std::uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
}

}  // namespace
}  // namespace vistrel
