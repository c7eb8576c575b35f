#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"

namespace vistrel {

// Path of custom_personas.json, formed from the user data folder without the "." fallback.
std::optional<std::filesystem::path> personas_file_path();

// The stored personas in file order; empty when missing or damaged. Never fails.
std::vector<CustomPersona> load_personas_from_disk();

// Replaces the file with `personas`, pretty-printed. Returns the error text.
std::optional<std::string> save_personas_to_disk(const std::vector<CustomPersona>& personas);

}  // namespace vistrel
