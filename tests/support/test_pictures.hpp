#pragma once
// Pictures with known content for the tests of picture preparation: noise (what no encoder can
// pack), a photo (smooth colour with grain) and a screen of text (sharp dark glyphs on a light
// background), plus reading back what was sent.
#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <glib.h>

#include "analysis/image_codecs.hpp"
#include "platform/desktop.hpp"
#include "platform/png_encode.hpp"

namespace vistrel::testing {

class Xorshift {
public:
    explicit Xorshift(std::uint32_t seed) : state_(seed) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }

private:
    std::uint32_t state_;
};

inline RgbaImage blank_picture(std::uint32_t width, std::uint32_t height, std::uint8_t grey = 255) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t(width) * height * 4, grey);
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    return image;
}

inline std::uint8_t* pixel_at(RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    return &image.pixels[(std::size_t(y) * image.width + x) * 4];
}

// Every byte random; opaque unless `random_alpha`.
inline RgbaImage noise_picture(std::uint32_t width, std::uint32_t height, bool random_alpha = false,
                               std::uint32_t seed = 1) {
    RgbaImage image = blank_picture(width, height);
    Xorshift random(seed);
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        if (random_alpha || i % 4 != 3) image.pixels[i] = std::uint8_t(random.next() >> 24);
    return image;
}

// Diagonal colour gradients with grain of +-8 levels.
inline RgbaImage photo_picture(std::uint32_t width, std::uint32_t height) {
    RgbaImage image = blank_picture(width, height);
    Xorshift random(7);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = pixel_at(image, x, y);
            const int base[3] = {int(40 + 170 * x / width), int(200 - 150 * y / height),
                                 int(60 + 120 * (x + y) / (width + height))};
            for (int c = 0; c < 3; ++c) p[c] = std::uint8_t(base[c] + int(random.next() % 17) - 8);
        }
    return image;
}

// Lines of words in a 6x10 bitmap "font" of 16 glyphs, dark on near-white, as an editor shows.
inline RgbaImage text_picture(std::uint32_t width, std::uint32_t height) {
    RgbaImage image = blank_picture(width, height, 248);
    Xorshift random(3);
    std::uint16_t glyphs[16][10];
    for (auto& glyph : glyphs)
        for (auto& row : glyph) row = std::uint16_t(random.next() & 0x3e);
    for (std::uint32_t top = 4; top + 12 < height; top += 16) {
        std::uint32_t x = 8 + (top / 16 % 4) * 24;
        while (x + 8 < width - 40) {
            const auto& glyph = glyphs[random.next() % 16];
            for (std::uint32_t row = 0; row < 10; ++row)
                for (std::uint32_t bit = 0; bit < 6; ++bit)
                    if (glyph[row] >> bit & 1) {
                        std::uint8_t* p = pixel_at(image, x + bit, top + row);
                        p[0] = 30, p[1] = 32, p[2] = 40;
                    }
            x += random.next() % 6 == 0 ? 14 : 7;  // a space now and then
        }
    }
    return image;
}

inline std::string png_base64(const RgbaImage& image) {
    return base64_encode(*encode_png_file(image, kPngForText).value);
}

inline std::string base64_decoded(const std::string& text) {
    gsize length = 0;
    std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(text.c_str(), &length), g_free);
    return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

struct JpegInfo {
    int width = 0, height = 0;
};

inline std::optional<JpegInfo> jpeg_info(const std::string& bytes) {
    std::unique_ptr<void, decltype(&tjDestroy)> decoder(tjInitDecompress(), tjDestroy);
    JpegInfo info;
    int subsampling = 0, colours = 0;
    if (tjDecompressHeader3(decoder.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                            &info.width, &info.height, &subsampling, &colours))
        return std::nullopt;
    return info;
}

}  // namespace vistrel::testing
