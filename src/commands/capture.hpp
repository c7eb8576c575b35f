#pragma once
// Whole-display and cropped captures of the overlay's display.
#include <cstdint>
#include <memory>

#include "platform/desktop.hpp"
#include "platform/screen_picture.hpp"
#include "records/records.hpp"
#include "state/app_state.hpp"

namespace vistrel {

// The display with that id; fails with "Failed to get screens: {}" or "Screen {} not found".
Outcome<DisplayInfo> find_screen_by_id(Desktop& desktop, std::uint32_t id);

// The whole display's pixels; fails with "Failed to capture screen: {}" or as find_screen_by_id.
Outcome<RgbaImage> capture_display_pixels(Desktop& desktop, std::uint32_t id);

// The whole display as a picture whose pixels may stay with the display server until asked for;
// fails as capture_display_pixels.
Outcome<std::shared_ptr<const ScreenPicture>> capture_display_picture(Desktop& desktop, std::uint32_t id);

// The whole display as a PNG in base64.
Outcome<CaptureResult> do_capture_screen_by_id(Desktop& desktop, std::uint32_t id);

// The pixels of the overlay page's selection. With `frozen`, the overlay's picture of that display,
// they are that part of it: what the user circled, as it was when the overlay opened, without the
// veil or the stroke drawn over it. Without, the screen is captured now. Fails with "Failed to
// capture area: {}" or as find_screen_by_id.
Outcome<PixelArea> capture_selection_pixels(Desktop& desktop, std::uint32_t id, const CropParams& crop,
                                            const ScreenPicture* frozen = nullptr);

// The selection as a PNG in base64, from `frozen` as above.
Outcome<CaptureResult> capture_crop(Desktop& desktop, std::uint32_t id, const CropParams& crop,
                                    const ScreenPicture* frozen = nullptr);

// The frozen picture of the open overlay (the one of its last opening, kept until it closes), or null.
std::shared_ptr<const ScreenPicture> overlay_picture(AppState& state);

}  // namespace vistrel
