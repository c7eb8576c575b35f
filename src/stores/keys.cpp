/*
 * Reads, replaces and removes one small file per provider key; a bare file name is resolved
 * through data_dir(), so even a lookup or delete creates a missing folder.
 */
#include "stores/keys.hpp"

#include "state/data_dir.hpp"
#include "util/files.hpp"

namespace vistrel {

std::optional<std::string> read_key_file(const std::filesystem::path& path) { return read_trimmed_file(path); }

std::optional<std::string> stored_key(const char* file) { return read_key_file(data_dir() / file); }

Outcome<void> save_key(const char* file, const std::string& key) {
    return write_file_atomic(data_dir() / file, key, FileAccess::owner_only);
}

void delete_key(const char* file) { remove_file_quietly(data_dir() / file); }

}  // namespace vistrel
