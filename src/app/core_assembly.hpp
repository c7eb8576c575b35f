#pragma once
// What every front end of the command table assembles the same way: the state, the task pool, the
// platform handle and the bridge over the command table; and the desktop back end of a display
// kind. The desktop application (src/app/application.cpp) and the headless runner
// (src/tools/vistrel_invoke.cpp) both start from it. Needs no GTK.
#include <memory>
#include <optional>

#include "bridge/bridge.hpp"
#include "platform/desktop.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "state/app_state.hpp"
#include "util/task_pool.hpp"

namespace vistrel {

enum class DisplayKind { wayland, x11 };

// The display kind the session's environment names (a Wayland display first), or nothing when it
// names none.
std::optional<DisplayKind> session_display_kind();

// The desktop back end for `kind`; with no display, one whose every operation fails saying so.
std::unique_ptr<Desktop> make_desktop(std::optional<DisplayKind> kind);

struct CoreAssembly {
    // The platform reaches no desktop until `use_desktop`.
    explicit CoreAssembly(Shell& shell);
    CoreAssembly(const CoreAssembly&) = delete;
    CoreAssembly& operator=(const CoreAssembly&) = delete;

    void use_desktop(std::unique_ptr<Desktop> chosen);

    AppState state;
    std::unique_ptr<Desktop> desktop;
    TaskPool pool{4, 8};  // after the desktop: its tasks are done before the desktop goes
    Platform platform;
    Bridge bridge;
};

}  // namespace vistrel
