#pragma once
// The global shortcut on X11: a passive key grab on the root window, taken for every state of
// NumLock and CapsLock, with key repeat folded so that holding the keys down is one press.
#include <functional>

#include "platform/key_combo.hpp"
#include "platform/shell.hpp"

namespace vistrel {

class GlobalHotkey {
public:
    GlobalHotkey();
    ~GlobalHotkey();

    // Called on the main thread once per press of the grabbed combination.
    void set_handler(std::function<void()> on_press) { on_press_ = std::move(on_press); }

    // Main thread only. Grabs the combination, replacing nothing: call ungrab first.
    ShellError grab(const KeyCombo& combo);
    // Main thread only. Releases the grab this program holds, if any.
    ShellError ungrab();

    ShortcutStatus status() const {
        return keycode_ ? ShortcutStatus{true, {}} : ShortcutStatus{false, "no key combination is grabbed"};
    }

    // Looks at one X event; true when it belonged to the grab and was used up.
    bool handle(void* xevent);

private:
    bool on_key_press(unsigned state);

    std::function<void()> on_press_;
    unsigned keycode_ = 0;
    unsigned modifiers_ = 0;  // X modifier mask of the combination
    unsigned ignored_ = 0;  // NumLock and CapsLock masks
    bool down_ = false;
    bool filter_installed_ = false;
};

}  // namespace vistrel
