#pragma once
#include <filesystem>
#include <optional>

namespace vistrel {

inline constexpr const char* kBundleId = "com.corvanta.vistrel";

// The per-user application-data folder (XDG_DATA_HOME, else ~/.local/share), or nothing when the
// platform reports none.
std::optional<std::filesystem::path> user_data_folder();

// Path of the data directory without touching the disk: the user data folder (or ".") joined with
// the bundle id.
std::filesystem::path data_dir_path();

// The data directory, (re)created with its parents on every call; a failure to create is ignored,
// callers then fail on their own file operation.
std::filesystem::path data_dir();

}  // namespace vistrel
