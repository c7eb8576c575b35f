// The key commands: set, get and delete for each own-key provider, the keys stored by stores/keys.
#include "commands/command_groups.hpp"
#include "stores/keys.hpp"
#include "util/text.hpp"

namespace vistrel {

std::vector<CommandSpec> key_commands() {
    std::vector<CommandSpec> rows;
    for (const ProviderKeyFile& p : provider_key_files()) {
        rows.push_back(define_command<std::string>(
            p.set_command, Mode::task, {"key"}, [&p](CallContext& c, std::string key) {
                std::string trimmed = trim(key);
                throw_if_failed(save_key(p, trimmed), p.save_error);
                (c.state.*p.slot).set(std::move(trimmed));
            }));
        rows.push_back(define_command<>(p.get_command, Mode::task, {}, [&p](CallContext& c) -> Json {
            auto key = (c.state.*p.slot).get();
            if (!key) key = stored_key(p);
            return key ? Json(*key) : Json(nullptr);
        }));
        rows.push_back(define_command<>(p.delete_command, Mode::task, {}, [&p](CallContext& c) {
            delete_key(p);
            (c.state.*p.slot).set(std::nullopt);
        }));
    }
    return rows;
}

}  // namespace vistrel
