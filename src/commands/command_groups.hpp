#pragma once
// Each group of commands contributes its rows to the one command table.
#include <vector>

#include "bridge/command.hpp"

namespace vistrel {

std::vector<CommandSpec> preference_commands();
std::vector<CommandSpec> key_commands();
std::vector<CommandSpec> provider_setting_commands();
std::vector<CommandSpec> history_commands();
std::vector<CommandSpec> persona_commands();
std::vector<CommandSpec> document_commands();
std::vector<CommandSpec> viewer_commands();
std::vector<CommandSpec> analysis_commands();
std::vector<CommandSpec> auth_commands();
std::vector<CommandSpec> capture_commands();
std::vector<CommandSpec> window_commands();
std::vector<CommandSpec> permission_commands();
std::vector<CommandSpec> overlay_commands();
std::vector<CommandSpec> shell_commands();
std::vector<CommandSpec> shortcut_commands();
std::vector<CommandSpec> autostart_commands();
std::vector<CommandSpec> main_window_commands();

// The whole table, installed once at start.
std::vector<CommandSpec> command_table();

}  // namespace vistrel
