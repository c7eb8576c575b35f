#pragma once
// The user's provider keys: one owner-only file in the data directory and one AppState slot per
// provider.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "state/app_state.hpp"
#include "util/outcome.hpp"

namespace vistrel {

struct ProviderKeyFile {
    const char* file;  // also the slot's name and the commands' suffix
    Slot<std::optional<std::string>> AppState::*slot;
    const char* set_command;
    const char* get_command;
    const char* delete_command;
    const char* save_error;
};

// The four own-key providers' files, in the order the commands are listed.
std::span<const ProviderKeyFile> provider_key_files();

// A key file's trimmed text; nothing when missing, unreadable, not UTF-8 or only white space.
std::optional<std::string> read_key_file(const std::filesystem::path& path);

// The provider's key as stored in its file.
std::optional<std::string> stored_key(const ProviderKeyFile& provider);

// Replaces the provider's key file with `key`, owner-only. A failure carries the system's error text.
Outcome<void> save_key(const ProviderKeyFile& provider, const std::string& key);

// Removes the provider's key file; a missing file is no failure.
void delete_key(const ProviderKeyFile& provider);

// Fills the four key slots from their files (start-up).
void load_provider_keys(AppState& state);

}  // namespace vistrel
