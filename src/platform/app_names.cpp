/*
 * Finds the installed desktop entry that a window's class or instance belongs to. A lookup folds
 * both names to lower case, takes the entry list from one shared index and tries four matching
 * rules in turn. The index walks the applications folders in order of precedence, parses their
 * files and keeps the result until the folder list or a folder's time changes. A published list is
 * not altered afterwards, so searching it needs no lock.
 */
#include "platform/app_names.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "util/text.hpp"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

struct DesktopEntry {
    std::string id;  // desktop-file id without ".desktop", lower case
    std::string wm_class;  // StartupWMClass, lower case; empty when not given
    std::string name;
};

// The applications folders in the order of precedence. The environment is read on every call:
// GLib keeps its own view of it for the life of the process.
std::vector<fs::path> application_folders() {
    std::vector<fs::path> out;
    // A relative XDG_DATA_HOME counts as unset, and HOME takes its place.
    if (const char* home = std::getenv("XDG_DATA_HOME"); home && g_path_is_absolute(home))
        out.push_back(fs::path(home) / "applications");
    else if (const char* user = std::getenv("HOME"); user && *user)
        out.push_back(fs::path(user) / ".local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    gchar** parts = g_strsplit(dirs && *dirs ? dirs : "/usr/local/share:/usr/share", ":", -1);
    for (gchar** p = parts; *p; ++p)
        if (g_path_is_absolute(*p)) out.push_back(fs::path(*p) / "applications");
    g_strfreev(parts);
    return out;
}

// Gives nothing for a file that cannot be parsed, is hidden, has another Type or has a blank Name.
std::optional<DesktopEntry> read_entry(const fs::path& file, std::string id) {
    GKeyFile* keys = g_key_file_new();
    std::optional<DesktopEntry> out;
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        auto text = [&](const char* key) {
            gchar* value = g_key_file_get_string(keys, G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
            std::string s = value ? value : "";
            g_free(value);
            return s;
        };
        const bool hidden = g_key_file_get_boolean(keys, G_KEY_FILE_DESKTOP_GROUP, "Hidden", nullptr);
        std::string name = trim(text("Name"));
        if (!hidden && text("Type") == "Application" && !name.empty())
            out = DesktopEntry{to_lower_ascii(id), to_lower_ascii(trim(text("StartupWMClass"))), std::move(name)};
    }
    g_key_file_free(keys);
    return out;
}

// Every entry of one folder, in byte order of their ids; sub-folders join the id with "-".
void read_folder(const fs::path& folder, std::set<std::string>& seen, std::vector<DesktopEntry>& out) {
    std::error_code ec;
    // Directory iteration has no defined order, so the files are collected and sorted first;
    // otherwise the entry that wins a tie could vary.
    std::vector<std::pair<std::string, fs::path>> files;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
        // Only the last extension goes: "org.mozilla.firefox.desktop" gives "org.mozilla.firefox",
        // and "kde/okular.desktop" becomes "kde-okular".
        std::string id = path.lexically_relative(folder).replace_extension().generic_string();
        std::replace(id.begin(), id.end(), '/', '-');
        files.emplace_back(std::move(id), path);
    }
    std::sort(files.begin(), files.end());
    for (auto& [id, path] : files) {
        // The id is claimed before the file is read, so a hidden entry in the user's folder also
        // masks the system's entry of that id.
        if (!seen.insert(id).second) continue;  // a folder earlier in the list already has this id
        if (auto entry = read_entry(path, id)) out.push_back(std::move(*entry));
    }
}

// The entries, read again only when the list of folders or the time a folder last changed differs
// from the last reading (installing or removing an application changes its folder).
class EntryIndex {
public:
    std::shared_ptr<const std::vector<DesktopEntry>> entries() {
        auto folders = application_folders();
        // Taken before the folders are read, so a change made during the reading shows up as a
        // difference on the next call. A missing folder gets the error value as its time, and its
        // later creation counts as a change.
        std::vector<std::pair<fs::path, fs::file_time_type>> stamp;
        for (const auto& f : folders) {
            std::error_code ec;
            stamp.emplace_back(f, fs::last_write_time(f, ec));
        }
        // Held through the reading, so that simultaneous callers wait for one result.
        std::lock_guard lock(mutex_);
        // filled_ matters when no folder qualifies: the empty stamp would equal the initial one
        // and a null list would be returned.
        if (stamp != stamp_ || !filled_) {
            auto fresh = std::make_shared<std::vector<DesktopEntry>>();
            std::set<std::string> seen;
            for (const auto& f : folders) read_folder(f, seen, *fresh);
            entries_ = std::move(fresh);
            stamp_ = std::move(stamp);
            filled_ = true;
        }
        return entries_;
    }

private:
    std::mutex mutex_;
    bool filled_ = false;
    std::vector<std::pair<fs::path, fs::file_time_type>> stamp_;
    std::shared_ptr<const std::vector<DesktopEntry>> entries_;
};

bool last_part_is(const std::string& id, const std::string& key) {
    auto dot = id.rfind('.');
    return dot != std::string::npos && id.substr(dot + 1) == key;
}

// Splits at the first underscore, so "a_b_c" is compared as "a" and "b_c".
bool snap_half_is(const std::string& id, const std::string& key) {
    auto underscore = id.find('_');
    return underscore != std::string::npos && (id.substr(0, underscore) == key || id.substr(underscore + 1) == key);
}

}  // namespace

std::optional<std::string> desktop_entry_name(std::string_view app_class, std::string_view instance) {
    auto entry = desktop_entry_for(app_class, instance);
    if (!entry) return std::nullopt;
    return std::move(entry->name);
}

std::optional<DesktopEntryNames> desktop_entry_for(std::string_view app_class, std::string_view instance) {
    std::vector<std::string> keys;
    // Blank names are dropped, since an empty key would equal the empty wm_class of entries that
    // give none.
    for (auto key : {app_class, instance})
        if (auto folded = to_lower_ascii(trim(key)); !folded.empty()) keys.push_back(std::move(folded));
    if (keys.empty()) return std::nullopt;

    static EntryIndex index;
    const auto entries = index.entries();
    using Rule = std::function<bool(const DesktopEntry&, const std::string&)>;
    const Rule rules[] = {
        [](const DesktopEntry& e, const std::string& k) { return e.wm_class == k; },
        [](const DesktopEntry& e, const std::string& k) { return e.id == k; },
        [](const DesktopEntry& e, const std::string& k) { return last_part_is(e.id, k); },
        [](const DesktopEntry& e, const std::string& k) { return snap_half_is(e.id, k); },
    };
    // Rules come outermost, so an instance that equals a StartupWMClass beats a class that only
    // equals an id. Within one rule the class goes before the instance, then the earlier folder
    // wins.
    for (const auto& rule : rules)
        for (const auto& key : keys)
            for (const auto& entry : *entries)
                if (rule(entry, key)) return DesktopEntryNames{entry.name, entry.id};
    return std::nullopt;
}

}  // namespace vistrel
