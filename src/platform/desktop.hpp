#pragma once
// The desktop as the commands see it: displays, screen pictures, the window stack, the pointer.
// Geometry is in points (logical pixels) in the global desktop space, origin at the top-left of the
// desktop and y growing downwards; pictures are at the display's native density.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/outcome.hpp"

namespace vistrel {

struct DisplayInfo {
    std::uint32_t id = 0;
    std::int32_t x = 0, y = 0;  // points
    std::uint32_t width = 0, height = 0;  // points
    float scale = 1.0f;  // device pixels per point
    bool primary = false;
};

struct RgbaImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom
};

struct Bounds {
    double x = 0, y = 0, width = 0, height = 0;
};

// One on-screen window as the window system lists it.
struct WindowEntry {
    std::optional<std::string> owner;  // the application's name (platform/app_names.hpp)
    std::optional<std::string> title;
    std::optional<std::int32_t> layer;
    std::optional<Bounds> bounds;
    bool own = false;  // one of this process's windows: the overlay, the main window, the viewer
    // The application's other names, besides `owner`: window class and instance (or app id), the
    // desktop-file id, the program's file name. The resolver matches roles and the privacy list
    // against all of them, as a desktop entry may give an application any Name.
    std::vector<std::string> names;
};

// Adds `name` to the entry's other names unless it is empty or already among them (`owner`
// included), letter case aside; text that is not UTF-8 is made valid.
void add_application_name(WindowEntry& entry, std::string_view name);

// The windows this process shows, by the window system's ids: the shell notes each one while it
// exists, and the desktop marks them `own` whatever the program file is called.
void note_own_window(std::uint64_t id, bool exists);
bool is_own_window(std::uint64_t id);

class ScreenPicture;  // platform/screen_picture.hpp

// How much this desktop tells of the windows under a selection, for the main window to say.
struct WindowSource {
    enum class Reach {
        stack,  // every window and its place: the one under the selection is known
        active_only,  // only the window with the user's attention, without its place
        nothing,  // no window: every analysis is about "Unknown", the privacy list sees nothing
    };
    Reach reach = Reach::stack;
    // GNOME Shell's window list extension: "absent", "disabled", "failed" or "active"; empty
    // elsewhere. `extension_id` is its uuid, for the user's own `gnome-extensions enable`.
    std::string gnome_extension;
    std::string extension_id;
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Active displays in the order the system reports them.
    virtual Outcome<std::vector<DisplayInfo>> displays() = 0;

    // The on-screen content of a global rectangle in points, `scale` device pixels per point.
    virtual Outcome<RgbaImage> capture(const Bounds& area, double scale) = 0;

    // The same content as a picture whose pixels may stay with the display server until asked for
    // (see ScreenPicture); by default, `capture`'s pixels.
    virtual Outcome<std::shared_ptr<const ScreenPicture>> capture_picture(const Bounds& area, double scale);

    // On-screen windows from the frontmost to the backmost, desktop elements left out.
    virtual Outcome<std::vector<WindowEntry>> windows_front_to_back() = 0;

    // The window that has the user's attention now.
    virtual Outcome<WindowEntry> active_window() = 0;

    // Pointer position in device pixels (in points where pointer_in_points()), or nothing when it
    // cannot be read.
    virtual std::optional<std::pair<double, double>> pointer_position() = 0;

    // Whether pointer_position() is already in points: no display's scale divides it then.
    virtual bool pointer_in_points() const { return false; }

    // Whether this process may read the screen's pixels.
    virtual bool can_capture_screen() = 0;

    // Asks for the right to read the screen where the desktop gates it (it may ask the user);
    // whether it is granted now.
    virtual bool request_screen_capture() { return can_capture_screen(); }

    // The display that has the keyboard focus, where the pointer position cannot be known.
    virtual std::optional<std::uint32_t> focused_display() { return std::nullopt; }

    // What this desktop tells of its windows; asks the desktop, so never on the way to the overlay.
    virtual WindowSource window_source() { return {}; }

    // Turns on what would tell more of the windows (GNOME Shell's extension); nothing, or why not.
    virtual std::optional<std::string> enable_window_source() { return "nothing to turn on here"; }
};

// A desktop that is not there: every operation fails with `reason`.
class UnavailableDesktop : public Desktop {
public:
    explicit UnavailableDesktop(std::string reason) : reason_(std::move(reason)) {}
    Outcome<std::vector<DisplayInfo>> displays() override { return {std::nullopt, reason_}; }
    Outcome<RgbaImage> capture(const Bounds&, double) override { return {std::nullopt, reason_}; }
    Outcome<std::vector<WindowEntry>> windows_front_to_back() override { return {std::nullopt, reason_}; }
    Outcome<WindowEntry> active_window() override { return {std::nullopt, reason_}; }
    std::optional<std::pair<double, double>> pointer_position() override { return std::nullopt; }
    bool can_capture_screen() override { return false; }
    WindowSource window_source() override { return {WindowSource::Reach::nothing, {}}; }

private:
    std::string reason_;
};

}  // namespace vistrel
