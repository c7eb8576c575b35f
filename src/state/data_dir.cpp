#include "state/data_dir.hpp"

#include <glib.h>

#include <cstdlib>
#include <system_error>

namespace vistrel {

std::optional<std::filesystem::path> user_data_folder() {
    // Read the environment on every call (GLib caches g_get_user_data_dir for the process), so a
    // test or the command runner can point XDG_DATA_HOME elsewhere.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && g_path_is_absolute(xdg))
        return std::filesystem::path(xdg);
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share";
    return std::nullopt;
}

std::filesystem::path data_dir_path() {
    return user_data_folder().value_or(std::filesystem::path(".")) / kBundleId;
}

std::filesystem::path data_dir() {
    auto dir = data_dir_path();
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

}  // namespace vistrel
