// The user's provider keys: one owner-only file and one AppState slot per provider.
#include "stores/keys.hpp"

#include "state/data_dir.hpp"
#include "commands/command_groups.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

struct Provider {
    const char* file;  // also the slot's name and the commands' suffix
    Slot<std::optional<std::string>> AppState::*slot;
    const char* set_command;
    const char* get_command;
    const char* delete_command;
    const char* save_error;
};

const Provider kProviders[] = {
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

std::optional<std::string> read_key_file(const std::filesystem::path& path) {
    return read_trimmed_file(path);
}

void load_provider_keys(AppState& state) {
    for (const auto& p : kProviders)
        if (auto key = read_key_file(data_dir() / p.file)) (state.*p.slot).set(std::move(key));
}

std::vector<CommandSpec> key_commands() {
    std::vector<CommandSpec> rows;
    for (const Provider& p : kProviders) {
        rows.push_back(define_command<std::string>(
            p.set_command, Mode::task, {"key"}, [&p](CallContext& c, std::string key) {
                std::string trimmed = trim(key);
                if (auto err = write_file_atomic(data_dir() / p.file, trimmed, FileAccess::owner_only))
                    throw CommandError(p.save_error + *err);
                (c.state.*p.slot).set(std::move(trimmed));
            }));
        rows.push_back(define_command<>(p.get_command, Mode::task, {}, [&p](CallContext& c) -> Json {
            auto key = (c.state.*p.slot).get();
            if (!key) key = read_key_file(data_dir() / p.file);
            return key ? Json(*key) : Json(nullptr);
        }));
        rows.push_back(define_command<>(p.delete_command, Mode::task, {}, [&p](CallContext& c) {
            remove_file_quietly(data_dir() / p.file);
            (c.state.*p.slot).set(std::nullopt);
        }));
    }
    return rows;
}

}  // namespace vistrel
