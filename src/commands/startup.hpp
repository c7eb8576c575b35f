#pragma once
#include "state/app_state.hpp"

namespace vistrel {

// The start-up steps that need no window: the data directory narrowed to its owner, then the
// provider keys and the saved session into their slots.
void load_saved_state(AppState& state);

}  // namespace vistrel
