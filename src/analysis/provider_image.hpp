#pragma once
// The picture each back end receives: shrunk to the size the model takes in (a larger picture is
// shrunk by the provider anyway, after costing upload time and tokens), as PNG or, for photo-like
// content, as JPEG, and never over the provider's byte limits.
#include <cstddef>
#include <cstdint>
#include <string>

#include "analysis/providers.hpp"
#include "platform/desktop.hpp"
#include "platform/pixel_area.hpp"

namespace vistrel {

// The limits of the provider's row in the table (analysis/providers.hpp).
ImageLimits image_limits(Provider provider);
// The hosted service: Anthropic's limits, and always PNG (its request has no media type).
ImageLimits hosted_image_limits();

struct PixelSize {
    std::uint32_t width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};

// The largest size within `limits` with the source's aspect ratio (each side at least 1 px);
// never larger than the source.
PixelSize target_size(PixelSize source, const ImageLimits& limits);

// The picture as sent.
struct ProviderImage {
    std::string base64;  // standard padded base64, no data-URL prefix
    std::string media_type;  // "image/png" or "image/jpeg"
    std::uint32_t width = 0, height = 0;  // 0 for a picture passed on without being read
};

inline constexpr const char* kPngMediaType = "image/png";
inline constexpr const char* kJpegMediaType = "image/jpeg";
// Photo-like content goes as JPEG of this quality when that is less than half the PNG's size.
inline constexpr int kJpegQuality = 90;

// Shrinks and encodes `pixels` for a back end with `limits`; fails only when an encoder does. A
// view is shrunk where it lies (a selection of a whole-display picture is not copied first).
Outcome<ProviderImage> prepare_image(const RgbaImage& pixels, const ImageLimits& limits);
Outcome<ProviderImage> prepare_image(const PixelView& pixels, const ImageLimits& limits);

// The same from a PNG in base64 (the page's picture). A PNG that needs no shrinking and stays a
// PNG goes out byte for byte; a text that does not decode as a PNG goes out unchanged as
// "image/png", as it came.
Outcome<ProviderImage> prepare_base64_png(const std::string& base64, const ImageLimits& limits);

}  // namespace vistrel
