// Start at login: the switch of the main window is an XDG autostart entry that starts the program
// that is running now, in the tray (--background). Switching off removes the entry.
#include "commands/autostart.hpp"

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <system_error>

#include "commands/command_groups.hpp"
#include "platform/executable.hpp"
#include "state/data_dir.hpp"
#include "util/files.hpp"

namespace vistrel {
namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;

struct KeyFileFree {
    void operator()(GKeyFile* f) const { g_key_file_free(f); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

// A boolean key of the entry; `fallback` when it is absent or not a boolean.
bool entry_flag(GKeyFile* file, const char* key, bool fallback) {
    GError* error = nullptr;
    gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
    if (error) {
        g_error_free(error);
        return fallback;
    }
    return value;
}

std::string folder_text(const std::filesystem::path& path) { return path.parent_path().string(); }

// The program the entry starts: TryExec, else the first word of Exec; nothing when it names none.
std::optional<std::string> entry_program(GKeyFile* file) {
    if (char* try_exec = g_key_file_get_string(file, kGroup, "TryExec", nullptr)) {
        std::string program = try_exec;
        g_free(try_exec);
        if (!program.empty()) return program;
    }
    char* exec = g_key_file_get_string(file, kGroup, "Exec", nullptr);
    char** argv = nullptr;
    std::optional<std::string> program;
    if (exec && g_shell_parse_argv(exec, nullptr, &argv, nullptr) && argv[0]) program = argv[0];
    g_strfreev(argv);
    g_free(exec);
    return program;
}

// Whether the desktop would find the program: an executable file at an absolute path, or a
// command name on PATH.
bool program_found(const std::string& program) {
    char* found = g_find_program_in_path(program.c_str());
    g_free(found);
    return found != nullptr;
}

// The entry as the desktop reads it, or nothing when there is none or it cannot be read.
KeyFile read_entry() {
    auto text = read_text_file(autostart_entry_path());
    if (!text) return nullptr;
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr)) return nullptr;
    return file;
}

// On as far as the desktop's own switches go (the program aside).
bool switched_on(GKeyFile* file) {
    return !entry_flag(file, "Hidden", false) && entry_flag(file, "X-GNOME-Autostart-enabled", true);
}

bool program_of_entry_found(GKeyFile* file) {
    auto program = entry_program(file);
    return program && program_found(*program);
}

}  // namespace

std::filesystem::path autostart_dir() {
    // Read the environment on every call: GLib keeps the first answer of g_get_user_config_dir.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && g_path_is_absolute(xdg))
        return std::filesystem::path(xdg) / "autostart";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : g_get_home_dir()) / ".config" / "autostart";
}

std::filesystem::path autostart_entry_path() { return autostart_dir() / (std::string(kBundleId) + ".desktop"); }

std::string desktop_exec_argument(std::string_view argument) {
    std::string escaped;
    bool reserved = argument.empty();
    for (char c : argument) {
        if (c == '%') {  // a literal percent sign, not a field code
            escaped += "%%";
            continue;
        }
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) reserved = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return reserved ? "\"" + escaped + "\"" : escaped;
}

std::string autostart_program(const std::filesystem::path& executable) {
    const std::string name = executable.filename().string();
    std::string program = executable.string();
    if (char* found = name.empty() ? nullptr : g_find_program_in_path(name.c_str())) {
        std::error_code ec;
        if (std::filesystem::equivalent(found, executable, ec)) program = name;
        g_free(found);
    }
    return program;
}

std::string autostart_entry(const std::filesystem::path& executable) {
    KeyFile file(g_key_file_new());
    GKeyFile* f = file.get();
    const std::string program = autostart_program(executable);
    g_key_file_set_string(f, kGroup, "Type", "Application");
    g_key_file_set_string(f, kGroup, "Name", "Vistrel");
    g_key_file_set_string(f, kGroup, "Comment", "Explains what is on your screen");
    g_key_file_set_string(f, kGroup, "TryExec", program.c_str());
    // set_string adds the string escapes (a backslash doubled) on top of the Exec quoting.
    std::string exec = desktop_exec_argument(program) + " --background";
    g_key_file_set_string(f, kGroup, "Exec", exec.c_str());
    g_key_file_set_string(f, kGroup, "Icon", kBundleId);
    g_key_file_set_boolean(f, kGroup, "Terminal", FALSE);
    g_key_file_set_boolean(f, kGroup, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    char* data = g_key_file_to_data(f, &length, nullptr);
    std::string text(data, length);
    g_free(data);
    return text;
}

bool autostart_enabled() {
    KeyFile file = read_entry();
    return file && switched_on(file.get()) && program_of_entry_found(file.get());
}

Outcome<void> refresh_autostart_entry(const std::filesystem::path& executable) {
    KeyFile file = read_entry();
    // An entry switched off by the desktop stays as the user left it.
    if (!file || !switched_on(file.get()) || program_of_entry_found(file.get())) return Outcome<void>::ok();
    return enable_autostart(executable);
}

// A '%' in the program's path: the entry can be written (as "%%"), but GLib refuses to launch it
// at login, while the switch would read on.
Outcome<void> startable_path(const std::filesystem::path& executable) {
    if (executable.string().find('%') == std::string::npos) return Outcome<void>::ok();
    return Outcome<void>::fail(
        "Failed to write the autostart entry: the desktop does not start a program whose path holds a '%' (" +
        executable.string() + "); move Vistrel to a folder without one");
}

Outcome<void> enable_autostart(const std::filesystem::path& executable) {
    if (auto startable = startable_path(executable); !startable) return startable;
    auto path = autostart_entry_path();
    const std::string failure = "Failed to write the autostart entry in " + folder_text(path) + ": ";
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return Outcome<void>::fail(failure + ec.message());
    if (auto written = write_file_atomic(path, autostart_entry(executable), FileAccess::readable_by_others); !written)
        return Outcome<void>::fail(failure + written.error);
    return Outcome<void>::ok();
}

Outcome<void> disable_autostart() {
    auto path = autostart_entry_path();
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a missing entry is not an error
    if (ec) return Outcome<void>::fail("Failed to remove the autostart entry " + path.string() + ": " + ec.message());
    return Outcome<void>::ok();
}

// Main thread: two quick flips of the switch are carried out in the order they were made.
std::vector<CommandSpec> autostart_commands() {
    return {
        define_command<>("get_autostart", Mode::main, {}, [](CallContext&) { return autostart_enabled(); }),
        define_command<bool>("set_autostart", Mode::main, {"enabled"},
                             [](CallContext&, bool enabled) {
                                 if (!enabled) {
                                     throw_if_failed(disable_autostart());
                                     return;
                                 }
                                 auto executable = running_executable();
                                 if (!executable)
                                     throw CommandError(
                                         "Failed to write the autostart entry: the running program's path is unknown");
                                 throw_if_failed(enable_autostart(*executable));
                             }),
    };
}

}  // namespace vistrel
