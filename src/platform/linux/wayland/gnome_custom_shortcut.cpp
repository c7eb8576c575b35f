/*
 * Keeps one custom shortcut in GNOME's settings, which hold it in two places: an entry with name,
 * command and binding at a fixed path, and a list of the paths in force. Only a listed entry
 * counts as set up. Setting therefore writes the entry before the list, and removing goes the
 * other way round. Each public function checks first that the schemas are installed, because
 * GSettings aborts the process when asked for a missing one.
 */
#include "platform/linux/wayland/gnome_custom_shortcut.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <vector>

namespace vistrel {
namespace {

constexpr const char* kListSchema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kListKey = "custom-keybindings";
constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";

bool schema_installed(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // TRUE searches the parent sources too, so a schema found in any of the data directories
    // counts.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr;
    if (schema) g_settings_schema_unref(schema);
    return schema != nullptr;
}

std::vector<std::string> listed_paths(GSettings* list) {
    gchar** paths = g_settings_get_strv(list, kListKey);
    std::vector<std::string> out;
    // The array ends with a null pointer, and its strings are copied before g_strfreev frees them
    // all.
    for (gchar** path = paths; *path; ++path) out.emplace_back(*path);
    g_strfreev(paths);
    return out;
}

std::optional<std::string> write_paths(GSettings* list, const std::vector<std::string>& paths) {
    // Holds borrowed pointers only, so `paths` must stay unchanged until the call below is done.
    // An empty list becomes a lone null terminator, which stores an empty array.
    std::vector<const gchar*> strv;
    for (const auto& path : paths) strv.push_back(path.c_str());
    strv.push_back(nullptr);
    if (!g_settings_set_strv(list, kListKey, strv.data()))
        return "GNOME's settings refused the list of custom shortcuts";
    return std::nullopt;
}

std::string read_string(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    std::string out = value ? value : "";
    g_free(value);
    return out;
}

}  // namespace

bool gnome_custom_shortcuts_supported() { return schema_installed(kListSchema) && schema_installed(kEntrySchema); }

std::optional<GnomeCustomShortcut> gnome_custom_shortcut() {
    if (!gnome_custom_shortcuts_supported()) return std::nullopt;
    GSettings* list = g_settings_new(kListSchema);
    std::vector<std::string> paths = listed_paths(list);
    g_object_unref(list);
    // Values left at the path without a place in the list are not reported as a shortcut.
    if (std::find(paths.begin(), paths.end(), kGnomeCustomShortcutPath) == paths.end()) return std::nullopt;
    // The entry schema has no path of its own, one schema serving many entries, so the path must
    // be given.
    GSettings* entry = g_settings_new_with_path(kEntrySchema, kGnomeCustomShortcutPath);
    GnomeCustomShortcut shortcut{read_string(entry, "name"), read_string(entry, "command"),
                                 read_string(entry, "binding")};
    g_object_unref(entry);
    return shortcut;
}

std::optional<std::string> set_gnome_custom_shortcut(const GnomeCustomShortcut& shortcut) {
    if (!gnome_custom_shortcuts_supported()) return "this desktop keeps no custom keyboard shortcuts of GNOME's";
    // The entry first, then its place in the list: GNOME's settings daemon reads an entry once it
    // is listed.
    GSettings* entry = g_settings_new_with_path(kEntrySchema, kGnomeCustomShortcutPath);
    // Stops at the first refused key; the list is then not touched, so a new entry that is only
    // half written does not get listed.
    bool written = g_settings_set_string(entry, "name", shortcut.name.c_str()) &&
        g_settings_set_string(entry, "command", shortcut.command.c_str()) &&
        g_settings_set_string(entry, "binding", shortcut.binding.c_str());
    g_object_unref(entry);
    if (!written) return "GNOME's settings refused the custom shortcut";
    GSettings* list = g_settings_new(kListSchema);
    std::vector<std::string> paths = listed_paths(list);
    std::optional<std::string> error;
    // An entry already listed is changed in place: the list is not written again, which avoids a
    // duplicate and keeps the order of the user's other shortcuts.
    if (std::find(paths.begin(), paths.end(), kGnomeCustomShortcutPath) == paths.end()) {
        paths.emplace_back(kGnomeCustomShortcutPath);
        error = write_paths(list, paths);
    }
    g_object_unref(list);
    // GSettings may still have writes under way when the setters return. This waits for them, so a
    // process that exits right afterwards does not lose them.
    g_settings_sync();
    return error;
}

std::optional<std::string> remove_gnome_custom_shortcut() {
    if (!gnome_custom_shortcuts_supported()) return "this desktop keeps no custom keyboard shortcuts of GNOME's";
    GSettings* list = g_settings_new(kListSchema);
    std::vector<std::string> paths = listed_paths(list);
    // Takes out every occurrence and leaves the other shortcuts in their order; when there is
    // none, the same list is written back.
    std::erase(paths, std::string(kGnomeCustomShortcutPath));
    std::optional<std::string> error = write_paths(list, paths);
    g_object_unref(list);
    // If the list is refused, the entry keeps its values, since it is still in force.
    if (error) return error;
    GSettings* entry = g_settings_new_with_path(kEntrySchema, kGnomeCustomShortcutPath);
    // Reset rather than emptied, so no values of the user's remain at the path and the schema's
    // defaults apply again.
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry, key);
    g_object_unref(entry);
    g_settings_sync();
    return std::nullopt;
}

std::string gnome_accelerator(const KeyCombo& combo) {
    // These are the modifier spellings handed to write_combo; modifier_named, which reads
    // accelerators back, knows all four in lower case.
    return write_combo(combo, {"<Control>", "<Alt>", "<Shift>", "<Super>"});
}

}  // namespace vistrel
