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

std::string autostart_entry(const std::filesystem::path& executable) {
    KeyFile file(g_key_file_new());
    GKeyFile* f = file.get();
    g_key_file_set_string(f, kGroup, "Type", "Application");
    g_key_file_set_string(f, kGroup, "Name", "Vistrel");
    g_key_file_set_string(f, kGroup, "Comment", "Explains what is on your screen");
    // set_string adds the string escapes (a backslash doubled) on top of the Exec quoting.
    std::string exec = desktop_exec_argument(executable.string()) + " --background";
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
    auto text = read_text_file(autostart_entry_path());
    if (!text) return false;
    KeyFile file(g_key_file_new());
    if (!g_key_file_load_from_data(file.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr))
        return false;
    return !entry_flag(file.get(), "Hidden", false) &&
           entry_flag(file.get(), "X-GNOME-Autostart-enabled", true);
}

// A '%' in the program's path: the entry can be written (as "%%"), but GLib refuses to launch it
// at login, while the switch would read on.
std::optional<std::string> unstartable_path(const std::filesystem::path& executable) {
    if (executable.string().find('%') == std::string::npos) return std::nullopt;
    return "Failed to write the autostart entry: the desktop does not start a program whose path holds a '%' (" +
           executable.string() + "); move Vistrel to a folder without one";
}

std::optional<std::string> enable_autostart(const std::filesystem::path& executable) {
    if (auto refused = unstartable_path(executable)) return refused;
    auto path = autostart_entry_path();
    const std::string failure = "Failed to write the autostart entry in " + folder_text(path) + ": ";
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return failure + ec.message();
    if (auto err = write_file_atomic(path, autostart_entry(executable), FileAccess::readable_by_others))
        return failure + *err;
    return std::nullopt;
}

std::optional<std::string> disable_autostart() {
    auto path = autostart_entry_path();
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a missing entry is not an error
    if (ec) return "Failed to remove the autostart entry " + path.string() + ": " + ec.message();
    return std::nullopt;
}

// Main thread: two quick flips of the switch are carried out in the order they were made.
std::vector<CommandSpec> autostart_commands() {
    return {
        define_command<>("get_autostart", Mode::main, {}, [](CallContext&) { return autostart_enabled(); }),
        define_command<bool>("set_autostart", Mode::main, {"enabled"}, [](CallContext&, bool enabled) {
            if (!enabled) {
                if (auto err = disable_autostart()) throw CommandError(*err);
                return;
            }
            auto executable = running_executable();
            if (!executable) throw CommandError("Failed to write the autostart entry: the running program's path is unknown");
            if (auto err = enable_autostart(*executable)) throw CommandError(*err);
        }),
    };
}

}  // namespace vistrel
