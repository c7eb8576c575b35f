// The user's provider keys: one owner-only file and one AppState slot per provider with a key
// (analysis/providers.hpp).
#include "commands/keys.hpp"

#include "analysis/providers.hpp"
#include "state/data_dir.hpp"
#include "commands/command_groups.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace vistrel {

std::optional<std::string> read_key_file(const std::filesystem::path& path) {
    return read_trimmed_file(path);
}

void load_provider_keys(AppState& state) {
    for (const ProviderRow& p : provider_rows())
        if (p.key_file)
            if (auto key = read_key_file(data_dir() / p.key_file)) (state.*p.key_slot).set(std::move(key));
}

std::vector<CommandSpec> key_commands() {
    std::vector<CommandSpec> rows;
    for (const ProviderRow& p : provider_rows()) {
        if (!p.key_file) continue;
        const std::string suffix = p.key_file;
        rows.push_back(define_command<std::string>(
            "set_" + suffix, Mode::task, {"key"}, [&p](CallContext& c, std::string key) {
                std::string trimmed = trim(key);
                if (auto err = write_file_atomic(data_dir() / p.key_file, trimmed, FileAccess::owner_only))
                    throw CommandError(p.key_save_error + *err);
                (c.state.*p.key_slot).set(std::move(trimmed));
            }));
        rows.push_back(define_command<>("get_" + suffix, Mode::task, {}, [&p](CallContext& c) -> Json {
            auto key = (c.state.*p.key_slot).get();
            if (!key) key = read_key_file(data_dir() / p.key_file);
            return key ? Json(*key) : Json(nullptr);
        }));
        rows.push_back(define_command<>("delete_" + suffix, Mode::task, {}, [&p](CallContext& c) {
            remove_file_quietly(data_dir() / p.key_file);
            (c.state.*p.key_slot).set(std::nullopt);
        }));
    }
    return rows;
}

}  // namespace vistrel
