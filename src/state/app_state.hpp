#pragma once
// The one shared runtime record. Every slot has its own lock (see Slot); a lock is held only to
// copy, store or clear one value, never across file or network work. The overlay opening is the one
// place that holds two at once, always cached_screenshot before cached_window_info.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/screen_picture.hpp"
#include "state/slot.hpp"
#include "records/records.hpp"

namespace vistrel {

struct IdToken {
    std::string token;
    std::int64_t expires_at = 0;  // whole seconds since the Unix epoch
};

// A sign-in the user started with "Sign in": the random single-use state added to the sign-in
// page's address, and until when a returning link is taken.
struct PendingSignIn {
    std::string state;
    std::int64_t expires_at = 0;  // whole seconds since the Unix epoch
};

// A sign-in link that arrived unasked: held until the user says yes or no in the main window.
struct OfferedSignIn {
    std::string id_token;
    std::string refresh_token;
    std::string id;  // names this offer to the page, so that a yes never applies a later link
};

// The whole-display picture of the last overlay opening, which the overlay window draws itself, and
// its PNG text, made only when first asked for and then kept. Copies share both.
class CachedScreenshot {
public:
    using Encoder = std::function<std::optional<CaptureResult>(const RgbaImage&)>;

    explicit CachedScreenshot(std::shared_ptr<const ScreenPicture> picture)
        : picture_(std::move(picture)), encoding_(std::make_shared<Encoding>()) {}

    const std::shared_ptr<const ScreenPicture>& picture() const { return picture_; }

    // The picture's pixels encoded by `encode` on the first call; nothing when they could not be
    // read or encoded.
    std::optional<CaptureResult> encoded(const Encoder& encode) const {
        std::call_once(encoding_->once, [&] {
            const auto& pixels = picture_->pixels();
            if (pixels) encoding_->result = encode(**pixels.value);
        });
        return encoding_->result;
    }

private:
    struct Encoding {
        std::once_flag once;
        std::optional<CaptureResult> result;
    };
    std::shared_ptr<const ScreenPicture> picture_;
    std::shared_ptr<Encoding> encoding_;
};

// A shortcut of the user's that could not be registered, and what works in its place.
struct ShortcutNotice {
    std::string shortcut;  // as stored or recorded
    std::string reason;  // why it cannot be used
    std::string in_effect;  // the default, registered in its place
};

struct AppState {
    // The provider keys, one slot per provider with a key file; the provider table
    // (analysis/providers.cpp) names each one's slot.
    Slot<std::optional<std::string>> api_key;
    Slot<std::optional<std::string>> openai_key;
    Slot<std::optional<std::string>> gemini_key;
    Slot<std::optional<std::string>> aiand_key;
    Slot<bool> overlay_open{false};
    Slot<std::optional<CachedScreenshot>> cached_screenshot;
    Slot<std::optional<WindowInfo>> cached_window_info;
    Slot<std::optional<std::uint32_t>> overlay_screen_id;
    Slot<std::pair<double, double>> overlay_screen_origin{{0.0, 0.0}};
    Slot<bool> overlay_fullscreen_space{false};
    Slot<bool> debug_mode{false};
    Slot<std::optional<std::string>> viewer_image;
    Slot<std::optional<std::string>> refresh_token;
    Slot<std::optional<std::string>> account_email;
    Slot<std::optional<IdToken>> id_token;
    Slot<std::optional<PendingSignIn>> pending_sign_in;
    Slot<std::optional<OfferedSignIn>> offered_sign_in;
    Slot<std::optional<ShortcutNotice>> shortcut_notice;
    // The windows on screen, front to back, when the overlay opened: frozen with its picture, so
    // that the window under a selection is the one the user saw there; gone with the overlay.
    Slot<std::optional<std::vector<WindowEntry>>> overlay_windows;
    // The view another window asked the main window to show ("keys"), until its page takes it.
    Slot<std::optional<std::string>> requested_main_view;
};

}  // namespace vistrel
