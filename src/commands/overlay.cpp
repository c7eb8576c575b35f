// The overlay window's life: opening on the display under the pointer, showing, closing.
#include "commands/overlay.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <mutex>
#include <thread>
#include <utility>

#include "analysis/warm_up.hpp"
#include "commands/capture.hpp"
#include "commands/command_groups.hpp"
#include "commands/overlay_hint.hpp"
#include "commands/preferences.hpp"
#include "platform/desktop.hpp"
#include "platform/screen_geometry.hpp"
#include "platform/shell.hpp"
#include "util/log.hpp"
#include "util/memory.hpp"

namespace vistrel {
namespace {

constexpr const char* kOverlay = "overlay";
// The veil over the frozen picture, as #dim-layer in pages/overlay.css lays it.
constexpr double kOverlayVeil = 0.35;

std::string number(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string one_decimal(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Only one opening runs at a time; a press while one is under way is dropped.
std::atomic<bool> g_opening{false};

// Once the overlay is gone, what it held for its opening goes too: the whole-display picture (only
// the overlay's page may ask for it) and the allocator's free pages. An opening under way (which
// closes a stale overlay first) fills them again at once: left alone.
void release_overlay_memory(AppState& state) {
    if (g_opening.load()) return;
    try {
        state.cached_screenshot.set(std::nullopt);
        state.overlay_windows.set(std::nullopt);
    } catch (const PoisonedLock&) {
        // a failed task left it unusable: it stays as it is
    }
    release_free_memory();
}

}  // namespace

WindowSpec overlay_window_spec(const DisplayInfo& display) {
    WindowSpec spec;
    spec.label = kOverlay;
    spec.page = "overlay.html";
    spec.title = "Vistrel Overlay";
    spec.width = display.width;
    spec.height = display.height;
    spec.x = display.x;
    spec.y = display.y;
    spec.positioned = true;
    spec.decorated = false;
    spec.transparent = true;
    spec.always_on_top = true;
    spec.resizable = false;
    spec.visible = false;  // the page shows it, unless the window draws the picture itself
    spec.focused = true;
    spec.closes_on_escape = true;
    spec.skip_taskbar = true;
    spec.sticky = true;
    spec.covers_display = true;
    spec.stroke_mode = "circle";
    return spec;
}

void open_overlay_window(AppState& state, Platform& platform, TaskPool* pool) {
    Shell& shell = platform.shell;
    // The pointer held since the shortcut goes to the overlay's window, or back to the desktop
    // when this opening builds none (an opening already under way keeps it for its own window).
    struct Done {
        Shell& shell;
        bool built = false;
        bool opening = false;
        bool keep_hold = false;
        ~Done() {
            if (!built && !keep_hold) shell.drop_held_pointer();
            if (opening) g_opening.store(false);
        }
    } done{shell};
    if (state.overlay_open.get()) return;
    if (g_opening.exchange(true)) {
        done.keep_hold = true;
        return;
    }
    done.opening = true;

    Desktop& desktop = desktop_of(platform);

    if (shell.window_exists(kOverlay)) {
        (void)shell.close_window(kOverlay);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    shell.set_cursor_hidden(true);

    auto pointer = desktop.pointer_position();
    log_line("[Vistrel] cursor_position = " +
             (pointer ? "(" + number(pointer->first) + ", " + number(pointer->second) + ")" : "None"));

    auto listed = desktop.displays();
    if (listed)
        for (const auto& d : *listed.value)
            log_line("[Vistrel] screen id=" + std::to_string(d.id) + " primary=" + (d.primary ? "true" : "false") +
                     " x=" + std::to_string(d.x) + " y=" + std::to_string(d.y) + " w=" + std::to_string(d.width) +
                     " h=" + std::to_string(d.height) + " scale=" + number(d.scale));
    auto [pointer_x, pointer_y] = pointer.value_or(std::pair{0.0, 0.0});
    // A pointer given in points (Wayland) is divided by nothing: each output has its own scale.
    double scale = listed && !desktop.pointer_in_points() ? pointer_scale(*listed.value, pointer_x, pointer_y) : 1.0;
    log_line("[Vistrel] primary_scale=" + number(scale));

    std::optional<DisplayInfo> chosen;
    if (pointer) {
        double px = pointer->first / scale, py = pointer->second / scale;
        if (auto again = desktop.displays()) {
            for (const auto& d : *again.value)
                log_line("[Vistrel] screen id=" + std::to_string(d.id) + " logical_cursor=(" + one_decimal(px) + "," +
                         one_decimal(py) + ") rect=(" + std::to_string(d.x) + "," + std::to_string(d.y) + "," +
                         std::to_string(d.width) + "," + std::to_string(d.height) + ")");
            if (auto index = display_at(*again.value, px, py)) chosen = (*again.value)[*index];
        }
    }
    if (!chosen && !pointer) {
        // No global pointer (Wayland): the output that has the keyboard focus.
        if (auto focused = desktop.focused_display(); focused && listed)
            for (const auto& d : *listed.value)
                if (d.id == *focused) chosen = d;
    }
    if (!chosen) {
        auto fallback = desktop.displays();
        if (!fallback || fallback.value->empty()) {
            log_line("No screen found");
            shell.set_cursor_hidden(false);
            return;
        }
        chosen = fallback.value->front();
    }
    const DisplayInfo& display = *chosen;

    state.overlay_screen_id.set(display.id);
    state.overlay_screen_origin.set({double(display.x), double(display.y)});

    WindowInfo front{"Unknown", "Unknown"};
    bool fullscreen = false;
    // Our own windows (the main window, the viewer) are never the context of an analysis.
    if (auto active = desktop.active_window(); active && !active.value->own) {
        front = window_info(*active.value);
        if (active.value->bounds) fullscreen = fills_display_height(*active.value->bounds, display);
    }
    state.overlay_fullscreen_space.set(fullscreen);
    if (pool)
        pool->submit(TaskLane::long_running,
                     [&state, app = front.app_name, title = front.title] { warm_up_backend(state, app, title); });

    // The picture only: the window draws it beneath its page, and its pixels (where the display
    // server keeps them) and PNG are fetched when the page or anyone asks, off the way to the screen.
    auto shot = capture_display_picture(desktop, display.id);
    std::optional<CachedScreenshot> cached;
    if (shot) cached.emplace(std::move(*shot.value));
    state.cached_screenshot.update([&](std::optional<CachedScreenshot>& slot) {
        slot = cached;
        state.cached_window_info.set(front);
    });

    WindowSpec spec = overlay_window_spec(display);
    spec.stroke_mode = starting_draw_mode();
    spec.stroke_hint = overlay_hint();
    if (cached) {
        // The window draws the frozen picture under the veil itself: it is shown at once, before
        // its page has loaded, and the page's `show_overlay` then finds it up.
        spec.backdrop = cached->picture();
        spec.backdrop_veil = kOverlayVeil;
        spec.visible = true;
    }
    spec.on_destroyed = [&shell, &state] {
        state.overlay_open.set(false);  // also when closed by other means than its page (Escape, Alt+F4)
        shell.set_cursor_hidden(false);
        release_overlay_memory(state);
    };
    if (auto err = shell.build_window(spec)) {
        log_line("Failed to open overlay: " + *err);
        shell.set_cursor_hidden(false);
        return;
    }
    done.built = true;
    state.overlay_open.set(true);
    // The window stack is frozen with the picture, once the window is on its way to the screen: the
    // lookup at the end of a stroke then costs nothing.
    auto stack = desktop.windows_front_to_back();
    state.overlay_windows.set(stack ? std::move(stack.value) : std::nullopt);
    if (!state.overlay_open.get()) state.overlay_windows.set(std::nullopt);  // closed meanwhile
    // The picture's pixels come over while the user draws, so that the selection at mouse-up is cut
    // from memory instead of waiting for the display server.
    if (pool && cached) pool->submit(TaskLane::long_running, [picture = cached->picture()] { picture->read_ahead(); });
}

namespace {

// The toggles of the shortcut (or of `vistrel --toggle-overlay`) while an opening they started is
// under way: one more toggle then means "close it once it is up", another one takes that back.
struct ToggledOpening {
    std::mutex mutex;
    bool under_way = false;
    bool close_when_up = false;
} g_toggled;

void close_overlay_for_toggle(AppState& state, Shell& shell) {
    shell.drop_held_pointer();  // an overlay closed before it showed leaves no hold behind
    if (shell.window_exists(kOverlay)) (void)shell.close_window(kOverlay);
    state.overlay_open.set(false);
}

// The end of an opening started by a toggle: a toggle made meanwhile closes what it opened.
void finish_toggled_opening(AppState& state, Shell& shell) {
    bool close = false;
    {
        std::lock_guard lock(g_toggled.mutex);
        g_toggled.under_way = false;
        close = std::exchange(g_toggled.close_when_up, false);
    }
    if (close && state.overlay_open.get()) close_overlay_for_toggle(state, shell);
}

}  // namespace

void toggle_overlay(AppState& state, Platform& platform, TaskPool& pool) {
    {
        std::lock_guard lock(g_toggled.mutex);
        if (g_toggled.under_way) {
            g_toggled.close_when_up = !g_toggled.close_when_up;
            return;
        }
        if (!state.overlay_open.get()) {
            g_toggled.under_way = true;
            // Before the opening's task: on the shortcut's own press, nothing the user does next is lost.
            platform.shell.hold_pointer();
            pool.submit(TaskLane::quick, [&state, &platform, &pool] {
                try {
                    open_overlay_window(state, platform, &pool);
                } catch (const std::exception& e) {
                    log_line(std::string("Failed to open overlay: ") + e.what());
                }
                finish_toggled_opening(state, platform.shell);
            });
            return;
        }
    }
    close_overlay_for_toggle(state, platform.shell);
}

std::vector<CommandSpec> overlay_commands() {
    return {
        define_command<>("open_overlay", Mode::task, {},
                         [](CallContext& c) { open_overlay_window(c.state, c.platform); }),
        define_command<>("show_overlay", Mode::task, {},
                         [](CallContext& c) {
                             Shell& shell = c.platform.shell;
                             if (!shell.window_exists(kOverlay)) return;
                             if (auto err = shell.show_window(kOverlay)) throw CommandError(*err);
                             if (auto err = shell.focus_window(kOverlay)) throw CommandError(*err);
                         }),
        define_command<>("close_overlay", Mode::task, {},
                         [](CallContext& c) {
                             // The flag is cleared first and the window closed after the lock is
                             // released: the close waits for the main thread, which may itself be
                             // waiting for this lock in the shortcut's handler.
                             c.state.overlay_open.set(false);
                             if (auto err = c.platform.shell.close_window(c.window)) throw CommandError(*err);
                         }),
        define_command<>("get_overlay_screen_origin", Mode::task, {},
                         [](CallContext& c) {
                             auto [x, y] = c.state.overlay_screen_origin.get();
                             return Json::array({x, y});
                         }),
        define_command<>("get_overlay_fullscreen_space", Mode::task, {},
                         [](CallContext& c) { return c.state.overlay_fullscreen_space.get(); }),
        define_command<bool>("set_cursor_hidden", Mode::task, {"hidden"},
                             [](CallContext& c, bool hidden) {
                                 Shell& shell = c.platform.shell;
                                 if (shell.window_exists(kOverlay) || shell.window_exists("main"))
                                     shell.set_cursor_hidden(hidden);
                             }),
    };
}

}  // namespace vistrel
