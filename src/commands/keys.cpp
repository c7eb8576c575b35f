// The key commands: set, get and delete for each provider with a key file in the provider table,
// the keys stored by stores/keys.
#include "analysis/providers.hpp"
#include "commands/command_groups.hpp"
#include "stores/keys.hpp"
#include "util/text.hpp"

namespace vistrel {

std::vector<CommandSpec> key_commands() {
    std::vector<CommandSpec> rows;
    for (const ProviderRow& p : provider_rows()) {
        if (!p.key_file) continue;
        const std::string suffix = p.key_file;
        rows.push_back(
            define_command<std::string>("set_" + suffix, Mode::task, {"key"}, [&p](CallContext& c, std::string key) {
                std::string trimmed = trim(key);
                throw_if_failed(save_key(p.key_file, trimmed), p.key_save_error);
                (c.state.*p.key_slot).set(std::move(trimmed));
            }));
        rows.push_back(define_command<>("get_" + suffix, Mode::task, {}, [&p](CallContext& c) -> Json {
            auto key = (c.state.*p.key_slot).get();
            if (!key) key = stored_key(p.key_file);
            return key ? Json(*key) : Json(nullptr);
        }));
        rows.push_back(define_command<>("delete_" + suffix, Mode::task, {}, [&p](CallContext& c) {
            delete_key(p.key_file);
            (c.state.*p.key_slot).set(std::nullopt);
        }));
    }
    return rows;
}

}  // namespace vistrel
