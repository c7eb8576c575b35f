#pragma once
// The global shortcut: the stored combination registered at start, a new one registered from the
// main window, and the default put in place of one that cannot be registered, so that the user
// always has a trigger.
#include "platform/shell.hpp"
#include "state/app_state.hpp"

namespace vistrel {

// Registers the stored shortcut, or the default when none is stored. One that cannot be read or
// registered is replaced by the default and leaves a notice for the main window.
void register_stored_shortcut(AppState& state, Shell& shell);

}  // namespace vistrel
