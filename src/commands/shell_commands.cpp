// The shell's own operations that pages ask for: the global shortcut, restart, opening a URL.
#include "commands/command_groups.hpp"
#include "platform/key_combo.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"
#include "util/text.hpp"

namespace vistrel {

std::vector<CommandSpec> shell_commands() {
    return {
        define_command<std::string>(
            "register_shortcut", Mode::task, {"shortcut"}, [](CallContext& c, std::string shortcut) {
                auto combo = parse_shortcut(trim(shortcut));
                if (!combo) throw CommandError("Invalid shortcut: " + combo.error);
                Shell& shell = c.platform.shell;
                if (auto err = shell.unregister_shortcuts()) throw CommandError("Failed to unregister shortcuts: " + *err);
                if (auto err = shell.register_shortcut(*combo.value))
                    throw CommandError("Failed to register shortcut: " + *err);
            }),
        define_command<>("restart_app", Mode::task, {},
                         [](CallContext& c) { throw CommandError("Failed to restart: " + c.platform.shell.restart()); }),
        define_command<std::string>("open_external_url", Mode::main, {"url"},
                                    [](CallContext& c, std::string url) {
                                        if (auto err = c.platform.shell.open_url(url)) throw CommandError(*err);
                                    }),
    };
}

}  // namespace vistrel
