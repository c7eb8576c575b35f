#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "state/app_state.hpp"

namespace vistrel {

// A key file's trimmed text; nothing when missing, unreadable, not UTF-8 or only white space.
std::optional<std::string> read_key_file(const std::filesystem::path& path);

// Fills the providers' key slots from their files (start-up).
void load_provider_keys(AppState& state);

}  // namespace vistrel
