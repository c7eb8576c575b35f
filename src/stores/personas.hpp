#pragma once
// The user's custom personas: custom_personas.json in the data directory.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "records/records.hpp"
#include "util/outcome.hpp"

namespace vistrel {

// Path of custom_personas.json, formed from the user data folder without the "." fallback.
std::optional<std::filesystem::path> personas_file_path();

// The stored personas in file order; empty when missing or damaged. Never fails.
std::vector<CustomPersona> load_personas_from_disk();

// Replaces the file with `personas`, pretty-printed. A failure carries the error text.
Outcome<void> save_personas_to_disk(const std::vector<CustomPersona>& personas);

// Replaces the stored persona with the same id, or appends `persona` when there is none. Changes
// of the list are made one at a time.
Outcome<void> store_persona(CustomPersona persona);

// Removes the persona with `id`; none stored is no failure.
Outcome<void> delete_persona(const std::string& id);

}  // namespace vistrel
