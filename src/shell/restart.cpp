// Ending the program, and starting it again in place of this process.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/executable.hpp"
#include "shell/gtk_shell.hpp"

namespace vistrel {

void GtkShell::quit(int status) {
    exit_status_ = status;
    auto stop = [this] { g_application_quit(G_APPLICATION(app_)); };
    if (on_main())
        stop();
    else
        post(stop);
}

std::string GtkShell::restart() {
    std::string failure;
    run_on_main_and_wait([&] {
        const auto& program = launched_executable();
        if (!program) {
            failure = "the running program's path is unknown";
            return;
        }
        // A program that cannot start again leaves this process as it is, on the bus and running.
        if (const Outcome<void> relaunchable = check_relaunch(*program); !relaunchable) {
            failure = relaunchable.error;
            return;
        }
        // Leave the session bus first, so that the new process becomes the one running instance.
        if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_)))
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
        // The program file by its own path, so that the process keeps its name; the launch
        // arguments without the links they carried.
        auto command = relaunch_command(*program, {argv_.begin() + (argv_.empty() ? 0 : 1), argv_.end()});
        std::fflush(nullptr);
        std::vector<char*> args;
        for (auto& a : command) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        failure = std::strerror(errno);
    });
    return failure;
}

}  // namespace vistrel
