// A picture the display server keeps: a selection is read alone until the whole picture has come
// over (or is coming over), then cut from memory, with the same pixels either way.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/screen_picture.hpp"

namespace vistrel {
namespace {

constexpr std::uint32_t kWidth = 8, kHeight = 6;

// Each pixel's red channel tells its column and green its row.
RgbaImage gradient(std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height) {
    RgbaImage image{width, height, {}};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            image.pixels.insert(image.pixels.end(), {std::uint8_t(left + x), std::uint8_t(top + y), 0, 255});
    return image;
}

// The reader callbacks run on whichever thread asks for pixels, so the counters and the flag are
// atomic. `whole_takes` is a plain value and must be set before a second thread starts.
struct ServerReads {
    std::atomic<int> whole{0}, areas{0};
    std::atomic<bool> whole_started{false};
    std::chrono::milliseconds whole_takes{0};
};

// Both callbacks hold `reads` by reference, so it must outlive the picture; the tests declare it
// first for that reason.
std::shared_ptr<ScreenPicture> held_picture(ServerReads& reads) {
    ScreenPicture::ServerCopy copy;
    copy.pixmap = 42;
    copy.read = [&reads] {
        // Raised before the sleep, so a test that sees the flag knows the read has begun but has
        // not yet been counted.
        reads.whole_started = true;
        std::this_thread::sleep_for(reads.whole_takes);
        ++reads.whole;
        return Outcome<RgbaImage>::ok(gradient(0, 0, kWidth, kHeight));
    };
    copy.read_area = [&reads](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        ++reads.areas;
        // The gradient starts at the area's own corner, so `area(2, 1, 3, 4)` begins with red 2,
        // green 1, exactly what a cut from the whole picture holds there.
        return Outcome<RgbaImage>::ok(gradient(x, y, w, h));
    };
    return std::make_shared<ScreenPicture>(kWidth, kHeight, std::move(copy));
}

TEST(ScreenPicture, ASelectionIsReadAloneUntilThePictureIsReadAhead) {
    ServerReads reads;
    auto picture = held_picture(reads);
    auto alone = picture->area(2, 1, 3, 4);
    ASSERT_TRUE(alone);
    EXPECT_EQ(reads.areas, 1);
    EXPECT_EQ(reads.whole, 0);

    picture->read_ahead();
    auto cut = picture->area(2, 1, 3, 4);
    ASSERT_TRUE(cut);
    EXPECT_EQ(reads.areas, 1) << "cut from memory once the pixels are here";
    EXPECT_EQ(reads.whole, 1);
    const RgbaImage from_memory = std::move(*cut.value).take();
    EXPECT_EQ(from_memory.pixels, std::move(*alone.value).take().pixels);
    EXPECT_EQ(from_memory.width, 3u);
    EXPECT_EQ(from_memory.height, 4u);
}

TEST(ScreenPicture, ASelectionWaitsForAReadUnderWayInsteadOfReadingAgain) {
    ServerReads reads;
    reads.whole_takes = std::chrono::milliseconds(100);
    auto picture = held_picture(reads);
    std::thread ahead([&] { picture->read_ahead(); });
    while (!reads.whole_started) std::this_thread::yield();
    auto cut = picture->area(0, 0, kWidth, kHeight);
    // Joined before the first ASSERT, which returns from the test on failure: destroying a thread
    // that is still joinable would terminate the program.
    ahead.join();
    ASSERT_TRUE(cut);
    EXPECT_EQ(reads.whole, 1);
    EXPECT_EQ(reads.areas, 0);
    EXPECT_EQ(std::move(*cut.value).take().pixels, gradient(0, 0, kWidth, kHeight).pixels);
}

TEST(ScreenPicture, AnAreaOutsideThePictureFails) {
    ServerReads reads;
    auto picture = held_picture(reads);
    // On the 8x6 picture these are a width of zero, columns up to 7 + 2 = 9, rows up to 5 + 2 = 7,
    // and a left edge of 9, already past the side.
    for (auto [x, y, w, h] : {std::array<std::uint32_t, 4>{0, 0, 0, 1}, {7, 0, 2, 1}, {0, 5, 1, 2}, {9, 0, 1, 1}})
        EXPECT_FALSE(picture->area(x, y, w, h)) << x << "," << y << " " << w << "x" << h;
    // The bounds are checked before the server is asked: neither callback has run.
    EXPECT_EQ(reads.areas + reads.whole, 0);
}

}  // namespace
}  // namespace vistrel
