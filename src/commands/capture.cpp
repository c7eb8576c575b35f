// Capturing the overlay's display, whole or the user's selection, and serving the cached picture.
#include "commands/capture.hpp"

#include "commands/command_groups.hpp"
#include "platform/platform.hpp"
#include "platform/png_encode.hpp"
#include "platform/screen_geometry.hpp"

namespace vistrel {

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
    auto display = find_screen_by_id(desktop, id);
    if (!display) return Outcome<T>::fail(display.error);
    const DisplayInfo& d = *display.value;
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

Outcome<CaptureResult> capture_crop(Desktop& desktop, std::uint32_t id, const CropParams& crop) {
    auto display = find_screen_by_id(desktop, id);
    if (!display) return Outcome<CaptureResult>::fail(display.error);
    const DisplayInfo& d = *display.value;
    auto area = crop_area(crop, d.width, d.height);
    if (!area) return Outcome<CaptureResult>::fail(std::string("Failed to capture area: ") + kAreaSizeInvalid);
    Bounds global{double(d.x) + area->left, double(d.y) + area->top, double(area->right - area->left),
                  double(area->bottom - area->top)};
    auto image = desktop.capture(global, d.scale);
    if (!image) return Outcome<CaptureResult>::fail("Failed to capture area: " + image.error);
    return encode_image(std::move(*image.value));
}

namespace {

template <class T>
T or_throw(Outcome<T> outcome) {
    if (!outcome) throw CommandError(outcome.error);
    return std::move(*outcome.value);
}

// The overlay's display, or before any overlay opening the first listed one (0 when none is).
std::uint32_t chosen_display(CallContext& c) {
    return c.state.overlay_screen_id.update([&](std::optional<std::uint32_t>& id) -> std::uint32_t {
        if (id) return *id;
        auto displays = desktop_of(c.platform).displays();
        if (!displays || displays.value->empty()) return 0;
        return displays.value->front().id;
    });
}

}  // namespace

std::vector<CommandSpec> capture_commands() {
    return {
        define_command<std::optional<CropParams>>(
            "capture_screen", Mode::task, {"crop"},
            [](CallContext& c, std::optional<CropParams> crop) {
                std::uint32_t id = chosen_display(c);
                Desktop& desktop = desktop_of(c.platform);
                return crop ? or_throw(capture_crop(desktop, id, *crop))
                            : or_throw(do_capture_screen_by_id(desktop, id));
            },
            TaskLane::quick),
        define_command<>("get_cached_screenshot", Mode::task, {}, [](CallContext& c) -> Json {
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
