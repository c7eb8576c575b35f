#pragma once
// Screen pictures as PNG files in base64 text.
#include <string>

#include "platform/desktop.hpp"
#include "records/records.hpp"

namespace vistrel {

// 8-bit RGBA PNG bytes of the image, or the encoder's error text.
Outcome<std::string> encode_png(const RgbaImage& image);

// Standard padded base64 (A-Z a-z 0-9 + /), no line breaks.
std::string base64_encode(std::string_view bytes);

// The picture as a CaptureResult; fails with "Failed to encode image: {}".
Outcome<CaptureResult> encode_image(RgbaImage image);

}  // namespace vistrel
