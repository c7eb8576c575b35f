// The account commands of the main window.
#include "auth/session.hpp"
#include "auth/signin_request.hpp"
#include "bridge/command.hpp"
#include "commands/command_groups.hpp"

namespace vistrel {

std::vector<CommandSpec> auth_commands() {
    return {
        define_command<>("get_account_status", Mode::main, {},
                         [](CallContext& c) { return Json(get_account_status(c.state)); }),
        define_command<>("get_signin_url", Mode::main, {}, [](CallContext&) { return get_signin_url(); }),
        // "Sign in" pressed: the address to open, which carries the pending sign-in's state.
        define_command<>("start_sign_in", Mode::main, {},
                         [](CallContext& c) { return start_sign_in(c.state, unix_now()); }),
        // A sign-in link that came unasked: {"id", "email"} (the account it would sign in), or null.
        define_command<>(
            "get_sign_in_offer", Mode::main, {},
            [](CallContext& c) -> Json {
                auto offer = sign_in_offer(c.state);
                if (!offer) return nullptr;
                return Json{{"id", offer->id}, {"email", offer->email ? Json(*offer->email) : Json(nullptr)}};
            }),
        // The user's yes or no to the offer shown; a yes signs in. True when a sign-in came of it.
        define_command<std::string, bool>("answer_sign_in_offer", Mode::main, {"id", "accept"},
                                          [](CallContext& c, std::string id, bool accept) {
                                              if (accept) return accept_sign_in_offer(c.state, id);
                                              decline_sign_in_offer(c.state, id);
                                              return false;
                                          }),
        define_command<std::string, std::string>("store_auth_session", Mode::main, {"idToken", "refreshToken"},
                                                 [](CallContext& c, std::string id_token, std::string refresh_token) {
                                                     store_session(c.state, refresh_token, id_token);
                                                 }),
        define_command<std::string>("store_auth_from_url", Mode::main, {"url"},
                                    [](CallContext& c, std::string url) { store_auth_from_url(c.state, url); }),
        define_command<>("sign_out", Mode::main, {}, [](CallContext& c) { clear_session(c.state); }),
    };
}

}  // namespace vistrel
