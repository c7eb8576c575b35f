// Capturing the overlay's display, whole or the user's selection, and serving the cached picture.
#include "commands/capture.hpp"

#include <algorithm>

#include "commands/command_groups.hpp"
#include "platform/platform.hpp"
#include "platform/png_encode.hpp"
#include "platform/screen_geometry.hpp"

namespace vistrel {

// The display list is asked for on every call, so position, size and scale are those of this
// moment, and a display unplugged since its id was stored ends in the "not found" failure.
Outcome<DisplayInfo> find_screen_by_id(Desktop& desktop, std::uint32_t id) {
    auto displays = desktop.displays();
    if (!displays) return Outcome<DisplayInfo>::fail("Failed to get screens: " + displays.error);
    for (const auto& d : *displays.value)
        if (d.id == id) return Outcome<DisplayInfo>::ok(d);
    return Outcome<DisplayInfo>::fail("Screen " + std::to_string(id) + " not found");
}

namespace {

// Captures the whole display `id` with `take(desktop, bounds, scale)`.
template <class T, class Take>
Outcome<T> capture_whole_display(Desktop& desktop, std::uint32_t id, Take take) {
    // A failed lookup passes on unchanged, since its text is already complete; only a failure of
    // `take` gets the "Failed to capture screen" prefix.
    auto display = find_screen_by_id(desktop, id);
    if (!display) return Outcome<T>::fail(display.error);
    const DisplayInfo& d = *display.value;
    // The bounds are in desktop coordinates: a second display to the right of a 1920 wide one is
    // captured from x = 1920, not from 0.
    auto image = take(desktop, Bounds{double(d.x), double(d.y), double(d.width), double(d.height)}, d.scale);
    if (!image) return Outcome<T>::fail("Failed to capture screen: " + image.error);
    return image;
}

}  // namespace

Outcome<RgbaImage> capture_display_pixels(Desktop& desktop, std::uint32_t id) {
    return capture_whole_display<RgbaImage>(
        desktop, id, [](Desktop& d, const Bounds& area, double scale) { return d.capture(area, scale); });
}

Outcome<std::shared_ptr<const ScreenPicture>> capture_display_picture(Desktop& desktop, std::uint32_t id) {
    return capture_whole_display<std::shared_ptr<const ScreenPicture>>(
        desktop, id, [](Desktop& d, const Bounds& area, double scale) { return d.capture_picture(area, scale); });
}

Outcome<CaptureResult> do_capture_screen_by_id(Desktop& desktop, std::uint32_t id) {
    auto image = capture_display_pixels(desktop, id);
    if (!image) return Outcome<CaptureResult>::fail(image.error);
    return encode_image(std::move(*image.value));
}

namespace {

// The area (points of a display `display_width` wide) as pixels of a picture of the whole display.
Outcome<PixelArea> cut_picture(const ScreenPicture& picture, const DisplayArea& area, std::uint32_t display_width) {
    // The factor comes from the picture's real width rather than the display's reported scale:
    // 2880 pixels for 1920 points give 1.5. It serves both axes; a width of zero falls back to 1
    // instead of dividing by it.
    const double scale = display_width > 0 ? double(picture.width()) / display_width : 1.0;
    // Edges are scaled, not the width and height, so that two selections sharing an edge in points
    // share it in pixels too. At 1.5, points 100 to 300 become pixels 150 to 450; the limit keeps
    // a rounded edge inside the picture.
    const auto edge = [scale](std::uint32_t points, std::uint32_t limit) {
        return std::min<std::uint32_t>(limit, round_to_u32(points * scale));
    };
    const std::uint32_t left = edge(area.left, picture.width()), right = edge(area.right, picture.width());
    const std::uint32_t top = edge(area.top, picture.height()), bottom = edge(area.bottom, picture.height());
    // Rounding can close a narrow area: at a factor of 0.25, points 4 and 5 both land on pixel 1.
    // This must come before the subtractions below, which are unsigned and would wrap.
    if (left >= right || top >= bottom) return Outcome<PixelArea>::fail(kAreaSizeInvalid);
    return picture.area(left, top, right - left, bottom - top);
}

}  // namespace

Outcome<PixelArea> capture_selection_pixels(Desktop& desktop, std::uint32_t id, const CropParams& crop,
                                            const ScreenPicture* frozen) {
    using R = Outcome<PixelArea>;
    // Looked up even when `frozen` is given, because the crop is resolved against the display's
    // size in points. A selection on a frozen picture therefore fails too once its display is
    // gone.
    auto display = find_screen_by_id(desktop, id);
    if (!display) return R::fail(display.error);
    const DisplayInfo& d = *display.value;
    auto area = crop_area(crop, d.width, d.height);
    if (!area) return R::fail(std::string("Failed to capture area: ") + kAreaSizeInvalid);
    if (frozen) {
        auto part = cut_picture(*frozen, *area, d.width);
        if (!part) return R::fail("Failed to capture area: " + part.error);
        return part;
    }
    // The area is relative to the display, so its origin is added: on a display at x = 1920, a
    // selection from 100 to 300 is captured at x = 2020 with a width of 200.
    auto image = desktop.capture(Bounds{double(d.x) + area->left, double(d.y) + area->top,
                                        double(area->right - area->left), double(area->bottom - area->top)},
                                 d.scale);
    if (!image) return R::fail("Failed to capture area: " + image.error);
    return R::ok(PixelArea(std::move(*image.value)));
}

Outcome<CaptureResult> capture_crop(Desktop& desktop, std::uint32_t id, const CropParams& crop,
                                    const ScreenPicture* frozen) {
    // Errors from here already carry their user-facing prefix and are returned as they are.
    auto image = capture_selection_pixels(desktop, id, crop, frozen);
    if (!image) return Outcome<CaptureResult>::fail(image.error);
    return encode_image(std::move(*image.value).take());
}

namespace {

// Bridges the two error styles: the functions above return an Outcome, while a command handler
// reports failure by throwing CommandError.
template <class T>
T or_throw(Outcome<T> outcome) {
    if (!outcome) throw CommandError(outcome.error);
    return std::move(*outcome.value);
}

// The overlay's display, or before any overlay opening the first listed one (0 when none is).
std::uint32_t chosen_display(CallContext& c) {
    // The fallback is returned but not stored. An empty overlay_screen_id is how the analysis
    // command knows that no overlay has been opened, so writing the first display's id here would
    // break that check.
    return c.state.overlay_screen_id.update([&](std::optional<std::uint32_t>& id) -> std::uint32_t {
        if (id) return *id;
        auto displays = desktop_of(c.platform).displays();
        // A failed listing also gives 0; the capture that follows looks the display up again and
        // reports the reason.
        if (!displays || displays.value->empty()) return 0;
        return displays.value->front().id;
    });
}

// The whole display for the page. When the open overlay's opening got no picture, the page shows
// this one: it becomes the overlay's frozen picture, so that the selection is cut from what the
// user saw (not from the screen, which shows the overlay now). It goes when the overlay closes.
CaptureResult whole_display(CallContext& c, std::uint32_t id) {
    Desktop& desktop = desktop_of(c.platform);
    // With no overlay open, or with a picture already frozen, this is a plain capture that leaves
    // the cache alone.
    if (!c.state.overlay_open.get() || overlay_picture(c.state)) return or_throw(do_capture_screen_by_id(desktop, id));
    auto picture = std::make_shared<const ScreenPicture>(or_throw(capture_display_pixels(desktop, id)));
    const RgbaImage& image = **picture->pixels().value;
    auto png = encode_png(image);
    if (!png) throw CommandError("Failed to encode image: " + png.error);
    // Built before the cache is touched: an encoding failure throws above, so a picture the page
    // never received is not frozen.
    CaptureResult result{base64_encode(*png.value), image.width, image.height};
    // Asked again because the overlay may have closed during the capture and encoding. The test of
    // `slot` inside the update keeps a picture that another call stored in the meantime.
    const bool open = c.state.overlay_open.get();
    c.state.cached_screenshot.update([&](std::optional<CachedScreenshot>& slot) {
        if (open && !slot) slot.emplace(picture);
    });
    return result;
}

}  // namespace

// Callers get shared ownership, so a picture they are cutting from outlives the clearing of the
// cache.
std::shared_ptr<const ScreenPicture> overlay_picture(AppState& state) {
    auto shot = state.cached_screenshot.get();
    return shot ? shot->picture() : nullptr;
}

std::vector<CommandSpec> capture_commands() {
    return {
        define_command<std::optional<CropParams>>(
            "capture_screen", Mode::task, {"crop"},
            [](CallContext& c, std::optional<CropParams> crop) {
                std::uint32_t id = chosen_display(c);
                if (!crop) return whole_display(c, id);
                // Held in a local for the whole call, since capture_crop takes only a raw pointer;
                // null makes it capture the live screen.
                const auto frozen = overlay_picture(c.state);
                return or_throw(capture_crop(desktop_of(c.platform), id, *crop, frozen.get()));
            },
            TaskLane::quick),
        define_command<>("get_cached_screenshot", Mode::task, {},
                         [](CallContext& c) -> Json {
                             // The page gets null both when nothing is cached and when encoding
                             // fails, so it cannot tell the two apart.
                             auto shot = c.state.cached_screenshot.get();
                             if (!shot) return nullptr;
                             auto encoded = shot->encoded([](const RgbaImage& image) -> std::optional<CaptureResult> {
                                 auto png = encode_png(image);
                                 if (!png) return std::nullopt;
                                 return CaptureResult{base64_encode(*png.value), image.width, image.height};
                             });
                             return encoded ? Json(*encoded) : Json(nullptr);
                         }),
    };
}

}  // namespace vistrel
