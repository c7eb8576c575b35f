#pragma once
// What the core asks of the desktop shell: windows, events, the URL opener, the main thread.
// The GTK shell implements it; the headless command runner has a shell without windows.
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "platform/key_combo.hpp"
#include "platform/screen_picture.hpp"
#include "records/decode.hpp"

namespace vistrel {

// Error text of a failed shell operation, or nothing on success.
using ShellError = std::optional<std::string>;

// The overlay's hint, in the interface's language: what each mouse button does, and Escape.
struct StrokeHint {
    std::string circle;  // the verb of the left button in each draw mode ("to circle")
    std::string highlight;
    std::string switch_mode;  // the right button's ("to switch mode")
    std::string escape;  // "ESC to cancel"
    bool right_to_left = false;
};

struct WindowSpec {
    std::string label;
    std::string page;  // e.g. "image_viewer.html"
    std::string title;
    double width = 0;  // inner size, logical pixels
    double height = 0;
    double x = 0, y = 0;
    bool positioned = false;  // x/y given; otherwise the window manager places it
    bool decorated = true;
    bool resizable = true;
    bool transparent = false;
    bool always_on_top = false;
    bool visible = true;
    bool focused = true;
    bool skip_taskbar = false;
    bool sticky = false;  // on every workspace
    // Covers the whole display at x/y above every other window, as the overlay does. On Wayland,
    // where a client cannot place its windows, this asks the compositor for it.
    bool covers_display = false;
    // A picture drawn by the window itself beneath a transparent page, stretched over the window:
    // on screen as soon as the window is, without waiting for the page to load and decode it.
    std::shared_ptr<const ScreenPicture> backdrop;
    // The opacity of a black veil laid over the backdrop by the window itself, in place of the
    // page's own (the page is told so when its window opens): the first frame is already dimmed.
    double backdrop_veil = 0;
    // Escape closes the window while its page is still loading (once loaded, the page decides).
    bool closes_on_escape = false;
    // The window takes the pointer's strokes itself and draws them from its first frame, starting
    // in this draw mode ("circle" or "highlight"); its page receives each finished stroke. Input
    // held since the shortcut (see `hold_pointer`) is its first input.
    std::optional<std::string> stroke_mode;
    // Shown at the bottom by the window itself until its page is ready to show its own.
    std::optional<StrokeHint> stroke_hint;
    // Runs on the main thread once this window is gone (closed by anyone, or the program ends).
    std::function<void()> on_destroyed;
};

// Whether the global shortcut works: a press of the combination reaches this program.
struct ShortcutStatus {
    bool active = false;
    std::string reason;  // why not, when not
    // The combination as the desktop bound and describes it, where the desktop chooses it (the
    // shortcut portal: the user may change it in the desktop's own dialog); empty elsewhere.
    std::string desktop_trigger;
    // The desktop's own action that holds the combination, so that it never reaches us (GNOME
    // binds Super+Shift+Space to switching the input source); empty when none does.
    std::string taken_by;
    // Where the desktop's settings can run Vistrel's command on the combination for it (GNOME's
    // custom shortcuts, before GNOME binds shortcuts through its portal): "offered" when it could,
    // "set_up" when it does; empty elsewhere.
    std::string desktop_setup;

    // The combination is held by the desktop's own action `action`, when one is named.
    void held_by(std::string action) {
        taken_by = std::move(action);
        if (taken_by.empty()) return;
        active = false;
        reason = "the desktop keeps the combination for its own action \"" + taken_by + "\"";
    }
};

class Shell {
public:
    virtual ~Shell() = default;

    virtual bool window_exists(std::string_view label) = 0;
    virtual ShellError build_window(const WindowSpec& spec) = 0;
    virtual ShellError show_window(std::string_view label) = 0;
    virtual ShellError focus_window(std::string_view label) = 0;
    virtual ShellError close_window(std::string_view label) = 0;

    // Sends a named event to every page.
    virtual void emit(std::string_view event, const Json& payload) = 0;

    // Hands a URL to the user's default handler.
    virtual ShellError open_url(std::string_view url) = 0;

    // Runs fn on the main thread and waits for it (runs it at once when called on the main thread).
    virtual void run_on_main_and_wait(std::function<void()> fn) = 0;

    // The operations below have answers for a shell without a desktop; the desktop shell overrides them.

    virtual ShellError hide_window(std::string_view label) {
        return "window " + std::string(label) + " not found: this process has no windows";
    }

    // Hides or shows the mouse pointer. Hiding twice needs only one showing: the shell keeps the
    // two balanced however often each is asked for.
    virtual void set_cursor_hidden(bool) {}

    // From the shortcut's press until a window with `stroke_mode` shows, the pointer's presses and
    // moves are kept for that window, where the desktop lets a program take them (X11).
    // `drop_held_pointer` lets them go when no such window comes. Main thread or any.
    virtual void hold_pointer() {}
    virtual void drop_held_pointer() {}

    // The one global key combination; a press toggles the overlay.
    virtual ShellError unregister_shortcuts() { return std::nullopt; }
    virtual ShellError register_shortcut(const KeyCombo&) {
        return std::string("this process has no global shortcuts");
    }
    virtual ShortcutStatus shortcut_status() { return {false, "this process has no global shortcuts"}; }
    // Has the desktop's settings run `command` on the combination (see ShortcutStatus::desktop_setup),
    // or stop doing so.
    virtual ShellError set_up_desktop_shortcut(const std::string&) {
        return std::string("this desktop runs no command on a key for Vistrel");
    }
    virtual ShellError remove_desktop_shortcut() {
        return std::string("this desktop runs no command on a key for Vistrel");
    }

    // Ends the event loop; the process then exits with `status`.
    virtual void quit(int status) { std::exit(status); }

    // Starts the program file that was launched again in place of this process, with the launch
    // arguments less the vistrel: links. Returns only when that failed, with the reason.
    virtual std::string restart() { return "this process cannot restart itself"; }
};

}  // namespace vistrel
