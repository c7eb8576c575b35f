// The persona commands: the user's custom personas, stored by stores/personas.
#include "commands/command_groups.hpp"
#include "stores/personas.hpp"

namespace vistrel {

// Saving and deleting hand the store's result to throw_if_failed, so a failure there ends the
// command instead of passing for success. Loading returns whatever list the store gives and has no
// failure path of its own.
std::vector<CommandSpec> persona_commands() {
    return {
        define_command<>("get_custom_personas", Mode::main, {},
                         [](CallContext&) { return Json(load_personas_from_disk()); }),
        define_command<CustomPersona>(
            "save_custom_persona", Mode::main, {"persona"},
            [](CallContext&, CustomPersona persona) { throw_if_failed(store_persona(std::move(persona))); }),
        define_command<std::string>("delete_custom_persona", Mode::main, {"id"},
                                    [](CallContext&, std::string id) { throw_if_failed(delete_persona(id)); }),
    };
}

}  // namespace vistrel
