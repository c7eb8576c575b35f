#pragma once
#include "state/app_state.hpp"

namespace vistrel {

// The start-up steps that need no window: provider keys and the saved session into their slots.
void load_saved_state(AppState& state);

}  // namespace vistrel
