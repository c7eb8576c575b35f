#pragma once
// A scripted desktop and a recording shell behind the real bridge and command table: what the
// capture, window, overlay and permission commands capture, answer and leave in the state.
#include <glib.h>
#include <gtest/gtest.h>

#include <spng.h>

#include <cstring>
#include <functional>
#include <future>

#include "bridge/bridge.hpp"
#include "commands/command_groups.hpp"
#include "commands/overlay.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "platform/screen_picture.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

// In an unnamed namespace: each test file that includes it has its own copy.
namespace vistrel {
namespace {

class ScriptedDesktop : public Desktop {
public:
    std::vector<DisplayInfo> list;
    std::string displays_error;  // non-empty: the display list fails
    std::string capture_error;
    std::vector<WindowEntry> windows;
    std::optional<WindowEntry> active;
    std::optional<std::pair<double, double>> pointer;
    bool pointer_points = false;  // the pointer is given in points, as on Wayland
    std::optional<std::uint32_t> focused;
    std::vector<Bounds> captured;  // areas asked for
    std::mutex mutex;
    // Pictures held as by a display server: how often their pixels were read and their holds freed.
    bool holds_pictures = false;
    std::string read_error;  // non-empty: reading a held picture's pixels fails
    bool copy_made = true;  // false: the server could not make its copy
    std::shared_ptr<int> reads = std::make_shared<int>(0), releases = std::make_shared<int>(0);
    std::uint8_t fill = 200;  // every channel of every pixel the screen shows now

    Outcome<std::vector<DisplayInfo>> displays() override {
        if (!displays_error.empty()) return Outcome<std::vector<DisplayInfo>>::fail(displays_error);
        return Outcome<std::vector<DisplayInfo>>::ok(list);
    }
    Outcome<RgbaImage> capture(const Bounds& area, double scale) override {
        std::lock_guard lock(mutex);
        captured.push_back(area);
        if (!capture_error.empty()) return Outcome<RgbaImage>::fail(capture_error);
        RgbaImage image;
        image.width = static_cast<std::uint32_t>(area.width * scale);
        image.height = static_cast<std::uint32_t>(area.height * scale);
        image.pixels.assign(std::size_t(image.width) * image.height * 4, fill);
        return Outcome<RgbaImage>::ok(std::move(image));
    }
    Outcome<std::shared_ptr<const ScreenPicture>> capture_picture(const Bounds& area, double scale) override {
        if (!holds_pictures) return Desktop::capture_picture(area, scale);
        // The server's copy shows the screen as it was when the picture was taken.
        auto read = [this, area, scale, shown = fill] {
            ++*reads;
            if (!read_error.empty()) return Outcome<RgbaImage>::fail(read_error);
            auto image = capture(area, scale);
            if (image) std::fill(image.value->pixels.begin(), image.value->pixels.end(), shown);
            return image;
        };
        ScreenPicture::ServerCopy copy;
        copy.pixmap = 7;
        copy.settle = [this] { return copy_made; };
        copy.read = read;
        copy.release = [releases = releases] { ++*releases; };
        return Outcome<std::shared_ptr<const ScreenPicture>>::ok(
            std::make_shared<const ScreenPicture>(static_cast<std::uint32_t>(area.width * scale),
                                                  static_cast<std::uint32_t>(area.height * scale), std::move(copy)));
    }
    Outcome<std::vector<WindowEntry>> windows_front_to_back() override {
        return Outcome<std::vector<WindowEntry>>::ok(windows);
    }
    Outcome<WindowEntry> active_window() override {
        if (!active) return Outcome<WindowEntry>::fail("Failed to get active window: ()");
        return Outcome<WindowEntry>::ok(*active);
    }
    std::function<void()> on_pointer;  // runs inside the opening, as it reads the pointer
    std::optional<std::pair<double, double>> pointer_position() override {
        if (on_pointer) on_pointer();
        return pointer;
    }
    bool pointer_in_points() const override { return pointer_points; }
    std::optional<std::uint32_t> focused_display() override { return focused; }
    bool can_capture_screen() override { return displays_error.empty(); }
    WindowSource source;
    std::optional<std::string> enable_error;  // what turning the window source on answers
    int enables = 0;
    WindowSource window_source() override { return source; }
    std::optional<std::string> enable_window_source() override {
        ++enables;
        return enable_error;
    }
};

class OverlayShell : public testing::RecordingShell {
public:
    std::vector<std::string> closed;
    int hides = 0, shows = 0;
    int holds = 0, drops = 0;  // of the pointer held for the overlay
    void hold_pointer() override { ++holds; }
    void drop_held_pointer() override { ++drops; }
    bool hidden = false;
    bool end_on_close = false;  // closing ends the last built window at once, as GTK does
    ShellError close_window(std::string_view label) override {
        closed.emplace_back(label);
        std::erase(existing, std::string(label));
        if (end_on_close && !built.empty() && built.back().on_destroyed) built.back().on_destroyed();
        return std::nullopt;
    }
    void set_cursor_hidden(bool h) override {
        if (h == hidden) return;
        (h ? hides : shows)++;
        hidden = h;
    }
};

struct Harness {
    AppState state;
    OverlayShell shell;
    ScriptedDesktop desktop;
    Platform platform{shell, &desktop};
    TaskPool pool{2, 2};
    Bridge bridge{command_table(), state, platform, pool};

    CommandOutcome call(const std::string& name, const std::string& args = "{}",
                        std::optional<std::string> window = std::nullopt) {
        Invocation in;
        in.command = name;
        in.args = Json::parse(args);
        in.window = window;
        return bridge.invoke_and_wait(std::move(in));
    }
};

inline std::string png_bytes(const Json& result) {
    gsize size = 0;
    guchar* bytes = g_base64_decode(result["base64_image"].get<std::string>().c_str(), &size);
    std::string out(reinterpret_cast<char*>(bytes), size);
    g_free(bytes);
    return out;
}

inline std::uint32_t be32(const std::string& s, std::size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
        (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint8_t(s[at + 3]);
}

const DisplayInfo kRetina{7, 0, 0, 1440, 900, 2.0f, true};
const DisplayInfo kLeft{9, -1920, 0, 1920, 1080, 1.0f, false};

// The first pixel of a capture result, all four channels equal on the scripted screen.
inline int first_channel(const Json& result) {
    std::string png = png_bytes(result);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, png.data(), png.size());
    std::size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size);
    std::vector<unsigned char> pixels(size);
    const int status = spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, 0);
    spng_ctx_free(ctx);
    return status == 0 && size ? pixels[0] : -1;
}

}  // namespace
}  // namespace vistrel
