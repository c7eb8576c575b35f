/*
 * Builds the command table by calling each group's function in the listed order and appending its
 * rows; a group left out of the list has no commands in the table.
 */
#include "commands/command_groups.hpp"

namespace vistrel {

std::vector<CommandSpec> command_table() {
    std::vector<CommandSpec> table;
    for (auto group : {preference_commands, key_commands, provider_setting_commands, history_commands, persona_commands,
                       document_commands, viewer_commands, analysis_commands, auth_commands, capture_commands,
                       window_commands, permission_commands, overlay_commands, shell_commands, shortcut_commands,
                       autostart_commands, main_window_commands}) {
        auto rows = group();
        // Moved, not copied, as `rows` is discarded after each turn.
        table.insert(table.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return table;
}

}  // namespace vistrel
