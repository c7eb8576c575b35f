#pragma once
// Two kinds of screen picture, made the same way on every run: a photo (smooth colour gradients
// with grain) and an editor full of text (dark text on a light background, drawn with Pango).
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/desktop.hpp"

namespace vistrel::bench {

// Low-frequency waves of colour, each channel its own, plus uniform grain of +-8 levels from a
// fixed xorshift sequence: what a camera picture looks like to a PNG or JPEG encoder.
inline RgbaImage photo_like_picture(std::uint32_t width, std::uint32_t height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * height * 4);
    std::uint32_t state = 12345;
    auto grain = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return int(state % 17) - 8;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        const double v = double(y) / height;
        for (std::uint32_t x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double base[3] = {128 + 90 * std::sin(6.0 * u + 2.0 * v),
                                    128 + 80 * std::sin(4.0 * v - 3.0 * u + 1.0),
                                    128 + 70 * std::cos(5.0 * u * v + 2.5 * u)};
            std::uint8_t* pixel = &image.pixels[(std::size_t(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) pixel[c] = std::uint8_t(std::clamp(int(base[c]) + grain(), 0, 255));
            pixel[3] = 255;
        }
    }
    return image;
}

// Cairo's pixels (premultiplied, native-endian ARGB) of an opaque surface as RGBA.
inline RgbaImage rgba_of(cairo_surface_t* surface) {
    cairo_surface_flush(surface);
    RgbaImage image;
    image.width = std::uint32_t(cairo_image_surface_get_width(surface));
    image.height = std::uint32_t(cairo_image_surface_get_height(surface));
    image.pixels.resize(std::size_t(image.width) * image.height * 4);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::uint8_t* pixel = &image.pixels[(std::size_t(y) * image.width + x) * 4];
            pixel[0] = std::uint8_t(row[x] >> 16);
            pixel[1] = std::uint8_t(row[x] >> 8);
            pixel[2] = std::uint8_t(row[x]);
            pixel[3] = 255;
        }
    }
    return image;
}

// A code editor: a side bar of file names and a page of source lines with a few colours, in a
// 13 px monospace font, lines 18 px apart.
inline RgbaImage text_screen_picture(std::uint32_t width, std::uint32_t height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width), int(height));
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.98, 0.98, 0.97);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.92, 0.93, 0.95);
    cairo_rectangle(cr, 0, 0, 260, height);
    cairo_fill(cr);

    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Monospace 10");
    pango_layout_set_font_description(layout, font);
    const char* words[] = {"const", "auto",   "return", "image", "pixels", "width", "height",   "std::vector",
                           "scale", "encode", "if",     "for",   "limits", "bytes", "provider", "request"};
    const double colours[][3] = {{0.13, 0.13, 0.15}, {0.55, 0.1, 0.45}, {0.1, 0.35, 0.6}, {0.15, 0.45, 0.2}};
    int line = 0;
    for (double y = 8; y + 18 < height; y += 18, ++line) {
        cairo_set_source_rgb(cr, 0.3, 0.3, 0.35);
        cairo_move_to(cr, 16, y);
        pango_layout_set_text(layout, ("src/file_" + std::to_string(line % 40) + ".cpp").c_str(), -1);
        pango_cairo_show_layout(cr, layout);
        double x = 300 + 32.0 * (line % 5);
        for (int word = 0; x < width - 120; ++word) {
            const auto& colour = colours[(line + word) % 4];
            cairo_set_source_rgb(cr, colour[0], colour[1], colour[2]);
            cairo_move_to(cr, x, y);
            pango_layout_set_text(layout, words[(line * 7 + word * 3) % 16], -1);
            pango_cairo_show_layout(cr, layout);
            int w = 0, h = 0;
            pango_layout_get_pixel_size(layout, &w, &h);
            x += w + 8;
            if ((line + word) % 9 == 8) break;
        }
    }
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    RgbaImage image = rgba_of(surface);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace vistrel::bench
