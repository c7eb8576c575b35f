#pragma once
// The platform services the commands reach, bundled so that a command needs one handle.
// The desktop application fills it with the real Linux back ends; the headless runner with the
// ones that work without windows.
namespace vistrel {

class Shell;
class Desktop;

struct Platform {
    Shell& shell;
    Desktop* desktop = nullptr;  // displays, capture and windows; nothing: no desktop to reach
};

// The platform's desktop, or one whose every operation fails with a clear text when there is none.
Desktop& desktop_of(Platform& platform);

}  // namespace vistrel
