// The program's start: the single running instance, the start-up routine, the tray's and the
// shortcut's handlers, and the links the desktop hands over.
#include "app/application.hpp"

#include <gtk/gtk.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core_assembly.hpp"
#include "app/desktop_back_end.hpp"
#include "auth/session.hpp"
#include "auth/signin_request.hpp"
#include "commands/autostart.hpp"
#include "commands/main_window.hpp"
#include "commands/overlay.hpp"
#include "commands/shortcut.hpp"
#include "commands/startup.hpp"
#include "platform/deep_link.hpp"
#include "platform/executable.hpp"
#include "platform/linux/session.hpp"
#include "platform/process_arguments.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/icons.hpp"
#include "shell/tray.hpp"
#include "state/data_dir.hpp"
#include "util/log.hpp"
#include "util/memory.hpp"

#include <X11/Xlib.h>  // last: its macros (Status, None, ...) would clash with the headers above

namespace vistrel {
namespace {

struct App {
    GtkShell shell;
    CoreAssembly core{shell};  // its desktop chosen at start from the display GDK opened
    std::unique_ptr<DesktopShellServices> desktop_services;  // chosen with the desktop
    bool started = false;
    bool deep_links_ready = false;
    bool background = false;  // start in the tray without showing the main window
    bool toggle_at_start = false;  // started by --toggle-overlay: open the overlay once ready
    std::string startup_error;

    App(GtkApplication* app, std::vector<std::string> argv) : shell(app, std::move(argv)) {
        shell.set_bridge(&core.bridge);
    }

    void focus_main() { show_main_window(shell); }

    void on_tray_item(const std::string& id) {
        if (id == "show")
            focus_main();
        else if (id == "quit")
            shell.quit(0);
    }

    void on_links(const std::vector<std::string>& urls) {
        for (const auto& url : urls) {
            if (!is_auth_link(url)) continue;
            auto link = parse_signin_link(url);
            if (!link) continue;
            // Only a link that answers the user's own "Sign in" signs in; any other waits for the
            // user's yes in the main window, which shows the account it would sign in.
            if (receive_signin_link(core.state, *link.value, unix_now()) == LinkOutcome::signed_in)
                log_line("[AUTH] signed in via deep link");
            else
                log_line("[AUTH] sign-in link held for the user's confirmation");
            shell.emit("auth-changed", nullptr);
            focus_main();
        }
    }

    // Runs once on the main thread before the first event is delivered.
    void toggle() { toggle_overlay(core.state, core.platform, core.pool); }

    // The desktop back end of the windowing system GDK is talking to.
    void choose_desktop() {
        DesktopBackEnd back_end = choose_desktop_back_end(gdk_display_get_default());
        core.use_desktop(std::move(back_end.desktop));
        desktop_services = std::move(back_end.services);
        shell.use_desktop_services(*desktop_services);
    }

    bool start_up() {
        choose_desktop();
        load_saved_state(core.state);  // the four provider keys
        load_from_disk(core.state);
        // A login entry whose program has moved since it was written starts this program instead.
        if (const auto& program = launched_executable())
            if (auto refreshed = refresh_autostart_entry(*program); !refreshed) log_line(refreshed.error);
        log_backend_url();
        deep_links_ready = true;

        std::string tray_icon = install_icons();
        if (auto err = build_tray(tray_icon, [this](const std::string& id) { on_tray_item(id); }); !err.empty()) {
            startup_error = err;
            return false;
        }

        desktop_services->set_shortcut_handler([this] { toggle(); });
        register_stored_shortcut(core.state, shell);
        // The main window's page reads the start-up state, the shortcut's notice among it, as it loads:
        // it opens once that state is settled.
        if (!background) focus_main();
        return true;
    }
};

App* g_app = nullptr;

void on_startup(GApplication* application, gpointer) {
    g_application_hold(application);  // lives in the tray with or without windows
    g_app->started = true;
    if (!g_app->start_up()) {
        log_line("Vistrel cannot start: " + g_app->startup_error);
        g_app->shell.quit(1);
        return;
    }
    if (g_app->toggle_at_start) g_app->toggle();
}

// "toggle-overlay": `vistrel --toggle-overlay` run again, or any D-Bus activation of the action.
void on_toggle_action(GSimpleAction*, GVariant*, gpointer) {
    if (g_app->started) g_app->toggle();
}

void on_activate(GApplication*, gpointer) {
    static bool first = true;
    if (!first) g_app->focus_main();  // launched again: bring the running instance forward
    first = false;
}

void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer) {
    std::vector<std::string> urls;
    for (gint i = 0; i < count; ++i) {
        char* uri = g_file_get_uri(files[i]);
        if (uri) urls.emplace_back(uri);
        g_free(uri);
    }
    g_app->on_links(urls);
}

// ---- command line ----

// Every option of the command line. Anything else on the line (vistrel:// links) goes on to
// GApplication, which hands it to the running instance.
struct Options {
    gboolean background = FALSE;
    gboolean toggle_overlay = FALSE;
    gboolean version = FALSE;
};

constexpr const char* kUsage =
    "Usage: vistrel [--background] [--toggle-overlay] [--version] [--help] [vistrel://LINK...]";

std::vector<GOptionEntry> option_table(Options& o) {
    return {
        {"background", 0, 0, G_OPTION_ARG_NONE, &o.background, "Start in the tray without opening the main window",
         nullptr},
        {"toggle-overlay", 0, 0, G_OPTION_ARG_NONE, &o.toggle_overlay,
         "Open the overlay, or close it when it is open (starts Vistrel first when it is not running)", nullptr},
        {"version", 0, 0, G_OPTION_ARG_NONE, &o.version, "Print the version and exit", nullptr},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
    };
}

// Reads the options and leaves the rest of the line in `rest` (the program name first). Returns
// the exit status when the process has nothing more to do: --help, --version or a bad option.
// Needs no display.
std::optional<int> parse_command_line(int argc, char** argv, Options& options, std::vector<std::string>& rest) {
    auto entries = option_table(options);
    GOptionContext* context = g_option_context_new("[vistrel://LINK...]");
    g_option_context_set_summary(context, "Vistrel lives in the tray and explains what is on your screen.");
    g_option_context_set_description(context,
                                     "Without options it opens the main window, or brings the running one forward.");
    g_option_context_add_main_entries(context, entries.data(), nullptr);
    char** args = g_new0(char*, argc + 1);
    for (int i = 0; i < argc; ++i) args[i] = g_strdup(argv[i]);
    GError* error = nullptr;
    bool parsed = g_option_context_parse_strv(context, &args, &error);  // --help prints and exits
    g_option_context_free(context);
    std::optional<int> status;
    if (!parsed) {
        std::fprintf(stderr, "vistrel: %s\n%s\n", error->message, kUsage);
        g_error_free(error);
        status = 2;
    } else if (options.version) {
        std::printf("vistrel %s\n", VISTREL_VERSION);
        status = 0;
    }
    for (char** a = args; *a; ++a) rest.emplace_back(*a);
    g_strfreev(args);
    return status;
}

// --toggle-overlay while Vistrel runs hands the toggle to the running instance and ends. A
// --background start while Vistrel already runs leaves the running one as it is, unless the desktop
// shows no tray icon: then the main window comes forward, the one way back to the program.
gint on_local_options(GApplication* application, GVariantDict*, gpointer) {
    if (!g_app->background && !g_app->toggle_at_start) return -1;
    if (!g_application_register(application, nullptr, nullptr)) return -1;  // the run reports it
    if (!g_application_get_is_remote(application)) return -1;
    if (g_app->toggle_at_start) {
        g_action_group_activate_action(G_ACTION_GROUP(application), "toggle-overlay", nullptr);
    } else if (!tray_host_present()) {
        g_application_activate(application);
    }
    if (GDBusConnection* bus = g_application_get_dbus_connection(application))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);  // delivered before this process ends
    return 0;
}

}  // namespace

int run(int argc, char** argv) {
    std::setlocale(LC_ALL, "");  // help and errors in the user's language and character set
    Options options;
    std::vector<std::string> args;
    if (auto status = parse_command_line(argc, argv, options, args)) return *status;
    // The links are copied into `args` now: a sign-in link's tokens leave what ps shows of this
    // process (the running instance, and a second launch handing the link over, alike).
    hide_link_arguments(argc, argv);

    configure_allocator();  // before any thread allocates
    XInitThreads();  // the desktop services talk to the X server from worker threads
    // WebKit's monitor of the system's memory would wake this process every second while it waits
    // in the tray; the web processes watch their own memory instead (see the shell's web context).
    // Set before any thread starts, and only when the user has not chosen otherwise.
    g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
    gdk_set_allowed_backends(wayland_session() ? "wayland,x11" : "x11");
    GtkApplication* application = gtk_application_new(kBundleId, G_APPLICATION_HANDLES_OPEN);
    // What a restart runs again, resolved before anything could replace the file. The restart leaves
    // out --background (it is asked from the main window, which then comes back) and the links.
    (void)launched_executable();
    auto* app = new App(application, args);  // lives until the process ends
    app->background = options.background || options.toggle_overlay;
    app->toggle_at_start = options.toggle_overlay;
    g_app = app;
    static const GActionEntry actions[] = {{"toggle-overlay", on_toggle_action, nullptr, nullptr, nullptr, {}}};
    g_action_map_add_action_entries(G_ACTION_MAP(application), actions, G_N_ELEMENTS(actions), nullptr);
    g_signal_connect(application, "handle-local-options", G_CALLBACK(on_local_options), nullptr);
    g_signal_connect(application, "startup", G_CALLBACK(on_startup), nullptr);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), nullptr);
    g_signal_connect(application, "open", G_CALLBACK(on_open), nullptr);
    std::vector<char*> rest;
    for (auto& a : args) rest.push_back(a.data());
    rest.push_back(nullptr);
    int status = g_application_run(G_APPLICATION(application), static_cast<int>(args.size()), rest.data());
    if (status == 0) status = app->shell.exit_status();
    std::fflush(nullptr);
    // Tasks may still wait on the network or on the main loop that has just ended: leave at once.
    std::_Exit(status);
}

}  // namespace vistrel
