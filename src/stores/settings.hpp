#pragma once
// Setting files: one small text file per setting in the data directory, read trimmed, written
// whole and atomically.
#include <optional>
#include <string>
#include <string_view>

#include "util/files.hpp"
#include "util/outcome.hpp"

namespace vistrel {

// The setting's trimmed text; nothing when the file is missing, unreadable or empty after trimming.
std::optional<std::string> read_setting(const char* file);

// Replaces the setting's file with `value`. A failure carries the system's error text.
Outcome<void> write_setting(const char* file, std::string_view value, FileAccess access = FileAccess::owner_only);

// Removes the setting's file, which restores its default; a missing file is no failure.
void remove_setting(const char* file);

}  // namespace vistrel
