/*
 * Restores saved state at startup, which here means the provider keys alone.
 */
#include "app/core/startup.hpp"

#include "commands/keys.hpp"

namespace vistrel {

void load_saved_state(AppState& state) {
    load_provider_keys(state);
}

}  // namespace vistrel
