// Area averaging: each output pixel is the mean of the source area it covers.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/image_scaling.hpp"
#include "support/test_pictures.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

RgbaImage grey_row(std::initializer_list<std::uint8_t> values, bool vertical = false) {
    RgbaImage image =
        blank_picture(vertical ? 1 : std::uint32_t(values.size()), vertical ? std::uint32_t(values.size()) : 1);
    std::size_t i = 0;
    for (std::uint8_t v : values) {
        for (int c = 0; c < 3; ++c) image.pixels[i * 4 + c] = v;
        ++i;
    }
    return image;
}

std::vector<int> channel(const RgbaImage& image, int c) {
    std::vector<int> out;
    for (std::size_t i = c; i < image.pixels.size(); i += 4) out.push_back(image.pixels[i]);
    return out;
}

// The exact mean over each output pixel's footprint, in doubles.
double reference(const RgbaImage& source, std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
                 int c) {
    const double sx = double(source.width) / width, sy = double(source.height) / height;
    double sum = 0;
    for (std::uint32_t j = std::uint32_t(y * sy); j < source.height && j < (y + 1) * sy; ++j) {
        const double wy = std::min<double>(j + 1, (y + 1) * sy) - std::max<double>(j, y * sy);
        for (std::uint32_t i = std::uint32_t(x * sx); i < source.width && i < (x + 1) * sx; ++i) {
            const double wx = std::min<double>(i + 1, (x + 1) * sx) - std::max<double>(i, x * sx);
            sum += wx * wy * source.pixels[(std::size_t(j) * source.width + i) * 4 + c];
        }
    }
    return sum / (sx * sy);
}

}  // namespace

TEST(ImageScaling, CheckerboardHalvedGivesTheMeanOfEachBlock) {
    RgbaImage board = blank_picture(4, 4);
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            std::uint8_t* p = pixel_at(board, x, y);
            p[0] = (x + y) % 2 ? 200 : 0;
            p[1] = (x + y) % 2 ? 0 : 100;
            p[2] = 50;
        }
    const RgbaImage half = scale_area_average(board, 2, 2);
    ASSERT_EQ(half.width, 2u);
    ASSERT_EQ(half.height, 2u);
    EXPECT_EQ(channel(half, 0), (std::vector<int>{100, 100, 100, 100}));
    EXPECT_EQ(channel(half, 1), (std::vector<int>{50, 50, 50, 50}));
    EXPECT_EQ(channel(half, 2), (std::vector<int>{50, 50, 50, 50}));
    EXPECT_EQ(channel(half, 3), (std::vector<int>{255, 255, 255, 255}));
}

TEST(ImageScaling, ThreeToTwoWeighsTheCutPixelByHalves) {
    // Output 0 covers source 0 and half of source 1: (2*a + b) / 3; output 1: (b + 2*c) / 3.
    EXPECT_EQ(channel(scale_area_average(grey_row({0, 90, 180}), 2, 1), 0), (std::vector<int>{30, 150}));
    EXPECT_EQ(channel(scale_area_average(grey_row({0, 90, 180}, true), 1, 2), 1), (std::vector<int>{30, 150}));
    EXPECT_EQ(channel(scale_area_average(grey_row({255, 0, 255}), 2, 1), 2), (std::vector<int>{170, 170}));
}

TEST(ImageScaling, FiveToTwoAndToOne) {
    // Each output covers 2.5 pixels: (a + b + c/2) / 2.5 and (c/2 + d + e) / 2.5.
    EXPECT_EQ(channel(scale_area_average(grey_row({10, 20, 30, 40, 50}), 2, 1), 0), (std::vector<int>{18, 42}));
    EXPECT_EQ(channel(scale_area_average(grey_row({10, 20, 30, 40, 50}), 1, 1), 0), (std::vector<int>{30}));
}

TEST(ImageScaling, AUniformPictureStaysUniformAtAnyRatio) {
    // Every footprint's weights must add up to exactly one.
    const RgbaImage flat = blank_picture(97, 61, 77);
    for (auto [w, h] : {std::pair{96u, 60u}, {33u, 20u}, {1u, 1u}, {50u, 61u}, {7u, 3u}}) {
        const RgbaImage out = scale_area_average(flat, w, h);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(channel(out, c), std::vector<int>(std::size_t(w) * h, 77)) << w << "x" << h;
    }
}

TEST(ImageScaling, MatchesTheExactMeanRoundedToTheNearestLevel) {
    // Widths whose rows are not a whole number of 16-byte blocks, footprints of one to many taps.
    struct Case {
        std::uint32_t width, height, to_width, to_height;
    };
    // The last is large enough to be shared between two threads.
    const Case cases[] = {{37, 23, 11, 7},  {103, 41, 100, 40}, {64, 64, 9, 31},
                          {301, 5, 120, 2}, {13, 200, 5, 17},   {2000, 1100, 701, 411}};
    for (const Case& c : cases) {
        const RgbaImage source = noise_picture(c.width, c.height, true, c.width);
        const RgbaImage out = scale_area_average(source, c.to_width, c.to_height);
        ASSERT_EQ(out.pixels.size(), std::size_t(c.to_width) * c.to_height * 4);
        double worst = 0;  // fixed point may round a mean of almost exactly x.5 either way
        for (std::uint32_t y = 0; y < c.to_height; ++y)
            for (std::uint32_t x = 0; x < c.to_width; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    const double exact = reference(source, c.to_width, c.to_height, x, y, ch);
                    const int got = out.pixels[(std::size_t(y) * c.to_width + x) * 4 + ch];
                    worst = std::max(worst, std::abs(got - exact));
                }
        EXPECT_LE(worst, 0.51) << c.width << "x" << c.height << " to " << c.to_width << "x" << c.to_height;
    }
}

TEST(ImageScaling, ASinglePointKeepsItsShareOfLight) {
    RgbaImage dark = blank_picture(30, 30, 0);
    std::uint8_t* p = pixel_at(dark, 14, 14);
    p[0] = p[1] = p[2] = 250;
    const RgbaImage out = scale_area_average(dark, 10, 10);  // 3x3 blocks: the point is 1/9 of one
    EXPECT_EQ(out.pixels[(4 * 10 + 4) * 4], 28);  // 250 / 9 = 27.8
    int lit = 0;
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) lit += out.pixels[i] != 0;
    EXPECT_EQ(lit, 1);
}

TEST(ImageScaling, TheSameSizeIsACopy) {
    const RgbaImage source = noise_picture(19, 7);
    const RgbaImage out = scale_area_average(source, 19, 7);
    EXPECT_EQ(out.pixels, source.pixels);
}

TEST(ImageScaling, AnAreaOfALargerPictureScalesAsItsOwnCopyWould) {
    auto picture = std::make_shared<const RgbaImage>(noise_picture(61, 23));
    // An odd left edge and rows longer than the area: every read must follow the picture's stride.
    const PixelArea area(picture, 7, 3, 45, 17);
    const RgbaImage copy = copy_pixels(area.view());
    for (auto [w, h] : {std::pair{45u, 17u}, {20u, 9u}, {1u, 1u}})
        EXPECT_EQ(scale_area_average(area.view(), w, h).pixels, scale_area_average(copy, w, h).pixels) << w << "x" << h;
}
