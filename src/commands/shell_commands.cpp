// The shell's own operations that pages ask for: whether the shortcut reaches the program,
// restart, opening a URL.
#include <glib.h>

#include "commands/command_groups.hpp"
#include "platform/executable.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"

namespace vistrel {

std::vector<CommandSpec> shell_commands() {
    return {
        // Whether the shortcut reaches the program, and the command line that toggles the overlay,
        // for users to bind to a key where the desktop registers no global shortcut for us.
        define_command<>("get_shortcut_status", Mode::task, {},
                         [](CallContext& c) {
                             ShortcutStatus status = c.platform.shell.shortcut_status();
                             auto program = running_executable();
                             std::string command = program ? program->string() : std::string("vistrel");
                             if (command.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                           "0123456789/._-+") != std::string::npos) {
                                 char* quoted = g_shell_quote(command.c_str());
                                 command = quoted;
                                 g_free(quoted);
                             }
                             return Json{{"active", status.active},
                                         {"reason", status.reason},
                                         {"desktop_trigger", status.desktop_trigger},
                                         {"command", command + " --toggle-overlay"}};
                         }),
        define_command<>(
            "restart_app", Mode::task, {},
            [](CallContext& c) { throw CommandError("Failed to restart: " + c.platform.shell.restart()); }),
        define_command<std::string>("open_external_url", Mode::main, {"url"},
                                    [](CallContext& c, std::string url) {
                                        if (auto err = c.platform.shell.open_url(url)) throw CommandError(*err);
                                    }),
    };
}

}  // namespace vistrel
