#include "commands/startup.hpp"

#include "auth/session.hpp"
#include "commands/keys.hpp"

namespace vistrel {

void load_saved_state(AppState& state) {
    load_provider_keys(state);
    load_from_disk(state);
}

}  // namespace vistrel
