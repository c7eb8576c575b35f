// The user's custom personas: custom_personas.json, pretty-printed, in the order first saved.
#include "stores/personas.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "state/data_dir.hpp"
#include "util/files.hpp"

namespace vistrel {
namespace {

// Save and delete are read-modify-write of one file: one at a time in this process.
std::mutex personas_write_mutex;

// All or nothing: malformed JSON parses to a discarded value, which is no array, and a single item
// that fails to decode discards the whole list.
std::optional<std::vector<CustomPersona>> parse_personas(const std::string& text) {
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!j.is_array()) return std::nullopt;
    std::vector<CustomPersona> out;
    out.reserve(j.size());
    try {
        for (const auto& item : j) out.push_back(CustomPersona::decode(item));
    } catch (const DecodeError&) {
        return std::nullopt;
    }
    return out;
}

// Holds the lock from load to save, so two changes cannot overwrite each other. The mutex is not
// recursive: `change` must not store or delete a persona itself.
template <class Change>
Outcome<void> modify_personas(Change change) {
    std::lock_guard lock(personas_write_mutex);
    auto personas = load_personas_from_disk();
    change(personas);
    return save_personas_to_disk(personas);
}

}  // namespace

// Unlike data_dir_path(), this has no fallback to ".": without a user data folder, loading gives
// an empty list and saving fails.
std::optional<std::filesystem::path> personas_file_path() {
    auto folder = user_data_folder();
    if (!folder) return std::nullopt;
    return *folder / kBundleId / "custom_personas.json";
}

std::vector<CustomPersona> load_personas_from_disk() {
    auto path = personas_file_path();
    if (!path) return {};
    auto text = read_text_file(*path);
    if (!text) return {};
    return parse_personas(*text).value_or(std::vector<CustomPersona>{});
}

Outcome<void> save_personas_to_disk(const std::vector<CustomPersona>& personas) {
    auto path = personas_file_path();
    if (!path) return Outcome<void>::fail("Cannot resolve data dir");
    // An existing folder counts as success here, so a second save passes straight on to the write.
    if (auto folder = create_private_folder(path->parent_path()); !folder) return folder;
    return write_file_atomic(*path, Json(personas).dump(2));
}

// A known id is replaced where it stands: storing b again in a, b, c keeps that order, while a new
// d goes last.
Outcome<void> store_persona(CustomPersona persona) {
    return modify_personas([&](std::vector<CustomPersona>& list) {
        auto same = std::find_if(list.begin(), list.end(), [&](const CustomPersona& p) { return p.id == persona.id; });
        if (same != list.end())
            *same = std::move(persona);
        else
            list.push_back(std::move(persona));
    });
}

// An unknown id is no failure: the unchanged list is still written back.
Outcome<void> delete_persona(const std::string& id) {
    return modify_personas([&](std::vector<CustomPersona>& list) {
        std::erase_if(list, [&](const CustomPersona& p) { return p.id == id; });
    });
}

}  // namespace vistrel
