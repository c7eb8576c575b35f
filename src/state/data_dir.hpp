#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "util/outcome.hpp"

namespace vistrel {

inline constexpr const char* kBundleId = "com.corvanta.vistrel";

// The per-user application-data folder (XDG_DATA_HOME, else ~/.local/share), or nothing when the
// platform reports none.
std::optional<std::filesystem::path> user_data_folder();

// Path of the data directory without touching the disk: the user data folder (or ".") joined with
// the bundle id.
std::filesystem::path data_dir_path();

// The data directory, (re)created on every call: its parents as usual, itself owner-only (0700),
// as it holds the history's screenshots, documents and credentials. A failure to create is
// ignored, callers then fail on their own file operation.
std::filesystem::path data_dir();

// Creates `dir` owner-only (0700), its parents as usual; an existing folder is left as it is.
// A failure carries the system's error text.
Outcome<void> create_private_folder(const std::filesystem::path& dir);

// Takes every permission of the group and of others away from the data directory and from each
// file directly in it that the user owns: folders and files made by earlier versions were readable
// by everyone. Symbolic links and what they point to are left alone.
void restrict_data_dir_to_owner();

}  // namespace vistrel
