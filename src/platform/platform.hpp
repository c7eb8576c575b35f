#pragma once
// The platform services the commands reach, bundled so that a command needs one handle.
// The desktop application fills it with the real Linux back ends; the headless runner with the
// ones that work without windows.
namespace vistrel {

class Shell;

struct Platform {
    Shell& shell;
};

}  // namespace vistrel
