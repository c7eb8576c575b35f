// The user's provider keys: one owner-only file and one AppState slot per provider.
#include "stores/keys.hpp"

#include "state/data_dir.hpp"
#include "util/files.hpp"

namespace vistrel {
namespace {

const ProviderKeyFile kProviders[] = {
    {"api_key", &AppState::api_key, "set_api_key", "get_api_key", "delete_api_key",
     "Failed to save API key: "},
    {"openai_key", &AppState::openai_key, "set_openai_key", "get_openai_key", "delete_openai_key",
     "Failed to save OpenAI key: "},
    {"gemini_key", &AppState::gemini_key, "set_gemini_key", "get_gemini_key", "delete_gemini_key",
     "Failed to save Gemini key: "},
    {"aiand_key", &AppState::aiand_key, "set_aiand_key", "get_aiand_key", "delete_aiand_key",
     "Failed to save Ai& key: "},
};

}  // namespace

std::span<const ProviderKeyFile> provider_key_files() { return kProviders; }

std::optional<std::string> read_key_file(const std::filesystem::path& path) {
    return read_trimmed_file(path);
}

std::optional<std::string> stored_key(const ProviderKeyFile& provider) {
    return read_key_file(data_dir() / provider.file);
}

Outcome<void> save_key(const ProviderKeyFile& provider, const std::string& key) {
    return write_file_atomic(data_dir() / provider.file, key, FileAccess::owner_only);
}

void delete_key(const ProviderKeyFile& provider) { remove_file_quietly(data_dir() / provider.file); }

void load_provider_keys(AppState& state) {
    for (const auto& p : kProviders)
        if (auto key = stored_key(p)) (state.*p.slot).set(std::move(key));
}

}  // namespace vistrel
