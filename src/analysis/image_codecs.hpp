#pragma once
// The picture formats an analysis reads and sends: PNG in (libspng), PNG or JPEG out (libspng,
// libjpeg-turbo).
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace vistrel {

// The 8-bit RGBA pixels of a PNG file of any colour type and depth; nothing when the bytes are not
// a PNG that decodes whole, or when it would take more than `max_pixels` pixels.
std::optional<RgbaImage> decode_png(std::string_view bytes, std::uint64_t max_pixels = std::uint64_t(1) << 26);

// Whether every pixel's alpha is 255.
bool is_opaque(const RgbaImage& image);

// How a PNG is packed. Screens of text repeat the same glyphs and runs of background, which
// zlib's LZ matching finds in unfiltered rows; photos and gradients repeat nothing, and pack best
// as the "sub" filter's small differences under Huffman coding alone (also the fastest).
struct PngPacking {
    bool sub_filter = false;
    bool huffman_only = false;
};
inline constexpr PngPacking kPngForText{false, false};
inline constexpr PngPacking kPngForPhotos{true, true};

// The image as a PNG: 8-bit RGB when it is opaque (a quarter smaller than RGBA), RGBA otherwise.
// Gives up (fails) as soon as the file would pass `give_up_above` bytes.
Outcome<std::string> encode_png_file(const RgbaImage& image, PngPacking packing,
                                     std::size_t give_up_above = std::size_t(-1));

// The image as a baseline JPEG of `quality` (1 to 100) with 4:2:0 chroma, alpha dropped.
Outcome<std::string> encode_jpeg_file(const RgbaImage& image, int quality);

}  // namespace vistrel
