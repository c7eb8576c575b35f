/*
 * Reads, replaces and deletes small text values by joining the caller's file name to the data
 * folder and delegating to the file helpers.
 */
#include "stores/settings.hpp"

#include "state/data_dir.hpp"

namespace vistrel {

std::optional<std::string> read_setting(const char* file) { return read_trimmed_file(data_dir_path() / file); }

Outcome<void> write_setting(const char* file, std::string_view value, FileAccess access) {
    return write_file_atomic(data_dir() / file, value, access);
}

void remove_setting(const char* file) { remove_file_quietly(data_dir() / file); }

}  // namespace vistrel
