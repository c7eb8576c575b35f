/*
 * Fills the application state from disk once the data directory is restricted to its owner.
 */
#include "commands/startup.hpp"

#include "auth/session.hpp"
#include "analysis/providers.hpp"
#include "state/data_dir.hpp"

namespace vistrel {

void load_saved_state(AppState& state) {
    restrict_data_dir_to_owner();
    load_provider_keys(state);
    load_from_disk(state);
}

}  // namespace vistrel
