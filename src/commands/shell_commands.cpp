// The shell's own operations that pages ask for: whether the shortcut reaches the program,
// restart, opening a URL.
#include <glib.h>

#include "commands/command_groups.hpp"
#include "platform/executable.hpp"
#include "platform/platform.hpp"
#include "platform/shell.hpp"

namespace vistrel {

namespace {

// The command line that toggles the overlay of the running Vistrel, quoted for a shell when its
// path needs it.
std::string toggle_command() {
    auto program = running_executable();
    std::string command = program ? program->string() : std::string("vistrel");
    if (command.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  "0123456789/._-+") != std::string::npos) {
        char* quoted = g_shell_quote(command.c_str());
        command = quoted;
        g_free(quoted);
    }
    return command + " --toggle-overlay";
}

}  // namespace

std::vector<CommandSpec> shell_commands() {
    return {
        // Whether the shortcut reaches the program, and the command line that toggles the overlay,
        // for users to bind to a key where the desktop registers no global shortcut for us.
        define_command<>("get_shortcut_status", Mode::task, {},
                         [](CallContext& c) {
                             ShortcutStatus status = c.platform.shell.shortcut_status();
                             return Json{{"active", status.active},
                                         {"reason", status.reason},
                                         {"desktop_trigger", status.desktop_trigger},
                                         {"taken_by", status.taken_by},
                                         {"desktop_setup", status.desktop_setup},
                                         {"command", toggle_command()}};
                         }),
        // Where the desktop's settings can run that command on the combination (GNOME's custom
        // shortcuts), sets it up there, or takes it out again.
        define_command<>("set_up_desktop_shortcut", Mode::task, {},
                         [](CallContext& c) {
                             if (auto err = c.platform.shell.set_up_desktop_shortcut(toggle_command()))
                                 throw CommandError("Failed to set up the shortcut: " + *err);
                         }),
        define_command<>("remove_desktop_shortcut", Mode::task, {},
                         [](CallContext& c) {
                             if (auto err = c.platform.shell.remove_desktop_shortcut())
                                 throw CommandError("Failed to remove the shortcut: " + *err);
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
