#pragma once
// The user's provider keys: one owner-only file in the data directory per provider, named by the
// provider table (analysis/providers.hpp).
#include <filesystem>
#include <optional>
#include <string>

#include "util/outcome.hpp"

namespace vistrel {

// A key file's trimmed text; nothing when missing, unreadable, not UTF-8 or only white space.
std::optional<std::string> read_key_file(const std::filesystem::path& path);

// The key stored in the data directory's file `file`.
std::optional<std::string> stored_key(const char* file);

// Replaces the key file with `key`, owner-only. A failure carries the system's error text.
Outcome<void> save_key(const char* file, const std::string& key);

// Removes the key file; a missing file is no failure.
void delete_key(const char* file);

}  // namespace vistrel
