#include "platform/linux/x11/gtk/global_hotkey.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace vistrel {
namespace {

Display* xdisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

unsigned mask_of(Display* d, KeySym sym, unsigned fallback) {
    unsigned m = XkbKeysymToModifiers(d, sym);
    return m ? m : fallback;
}

GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    return static_cast<GlobalHotkey*>(self)->handle(xevent) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

// The grab for every combination of the lock modifiers that should not matter.
std::vector<unsigned> lock_variants(unsigned ignored) {
    std::vector<unsigned> out{0};
    for (unsigned bit = 1; bit; bit <<= 1)
        if (ignored & bit) {
            std::size_t n = out.size();
            for (std::size_t i = 0; i < n; ++i) out.push_back(out[i] | bit);
        }
    return out;
}

}  // namespace

GlobalHotkey::GlobalHotkey() = default;

GlobalHotkey::~GlobalHotkey() {
    if (filter_installed_) gdk_window_remove_filter(nullptr, on_x_event, this);
}

ShellError GlobalHotkey::grab(const KeyCombo& combo) {
    Display* d = xdisplay();
    if (!d) return "no X11 display";
    KeyCode code = XKeysymToKeycode(d, combo.keysym);
    if (!code) return "no key of this keyboard produces that key";
    unsigned mods = 0;
    if (combo.modifiers & kModShift) mods |= ShiftMask;
    if (combo.modifiers & kModCtrl) mods |= ControlMask;
    if (combo.modifiers & kModAlt) mods |= mask_of(d, XK_Alt_L, Mod1Mask);
    if (combo.modifiers & kModSuper) mods |= mask_of(d, XK_Super_L, Mod4Mask);
    unsigned ignored = LockMask | mask_of(d, XK_Num_Lock, Mod2Mask);
    ignored &= ~mods;

    Bool detectable = False;
    XkbSetDetectableAutoRepeat(d, True, &detectable);

    GdkDisplay* gdk = gdk_display_get_default();
    Window root = DefaultRootWindow(d);
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned variant : lock_variants(ignored))
        // The pointer freezes at the press until the handler has run (see `handle`): a stroke the
        // user starts at once after the key then reaches the overlay that the press opens.
        XGrabKey(d, code, mods | variant, root, False, GrabModeSync, GrabModeAsync);
    XSync(d, False);
    if (gdk_x11_display_error_trap_pop(gdk)) {
        gdk_x11_display_error_trap_push(gdk);
        for (unsigned variant : lock_variants(ignored)) XUngrabKey(d, code, mods | variant, root);
        XSync(d, False);
        gdk_x11_display_error_trap_pop_ignored(gdk);
        return "the key combination is held by another application";
    }
    keycode_ = code;
    modifiers_ = mods;
    ignored_ = ignored;
    down_ = false;
    if (!filter_installed_) {
        gdk_window_add_filter(nullptr, on_x_event, this);
        filter_installed_ = true;
    }
    return std::nullopt;
}

ShellError GlobalHotkey::ungrab() {
    if (!keycode_) return std::nullopt;
    Display* d = xdisplay();
    GdkDisplay* gdk = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned variant : lock_variants(ignored_))
        XUngrabKey(d, keycode_, modifiers_ | variant, DefaultRootWindow(d));
    XSync(d, False);
    int error = gdk_x11_display_error_trap_pop(gdk);
    keycode_ = 0;
    down_ = false;
    if (error) return "the X server refused to release the key (error " + std::to_string(error) + ")";
    return std::nullopt;
}

bool GlobalHotkey::handle(void* xevent) {
    auto* e = static_cast<XEvent*>(xevent);
    if (!keycode_ || (e->type != KeyPress && e->type != KeyRelease) || e->xkey.keycode != keycode_) return false;
    if (e->type == KeyRelease) {
        down_ = false;
        return true;
    }
    const bool ours = on_key_press(e->xkey.state);
    // A press that the grab took froze the pointer; it moves on once the handler has taken what it
    // needs (the overlay's hold on it), with nothing lost meanwhile.
    XAllowEvents(e->xkey.display, AsyncPointer, CurrentTime);
    XFlush(e->xkey.display);
    return ours;
}

// Whether the press is the combination (the same key typed into one of our windows is not).
bool GlobalHotkey::on_key_press(unsigned state) {
    const unsigned relevant = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
    if ((state & relevant & ~ignored_) != modifiers_) return false;
    if (down_) return true;  // key repeat while held
    down_ = true;
    if (on_press_) on_press_();
    return true;
}

}  // namespace vistrel
