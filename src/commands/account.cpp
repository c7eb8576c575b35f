// The account commands of the main window.
#include "auth/session.hpp"
#include "bridge/command.hpp"
#include "commands/command_groups.hpp"

namespace vistrel {

std::vector<CommandSpec> auth_commands() {
    return {
        define_command<>("get_account_status", Mode::main, {},
                         [](CallContext& c) { return Json(get_account_status(c.state)); }),
        define_command<>("get_signin_url", Mode::main, {}, [](CallContext&) { return get_signin_url(); }),
        define_command<std::string, std::string>(
            "store_auth_session", Mode::main, {"idToken", "refreshToken"},
            [](CallContext& c, std::string id_token, std::string refresh_token) {
                store_session(c.state, refresh_token, id_token);
            }),
        define_command<std::string>("store_auth_from_url", Mode::main, {"url"},
                                    [](CallContext& c, std::string url) { store_auth_from_url(c.state, url); }),
        define_command<>("sign_out", Mode::main, {}, [](CallContext& c) { clear_session(c.state); }),
    };
}

}  // namespace vistrel
