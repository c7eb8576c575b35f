#pragma once
// Sign-in links are taken only when the user asked for them. Pressing "Sign in" starts a pending
// sign-in: for ten minutes, a link that comes back carrying the random single-use state sent to the
// sign-in page (or no state, as the sign-in page may not send it back) signs in, once. Any other
// link (unasked, late, or with another state) signs no one in: it is offered to the user in the
// main window with the account it would sign in, and applied only on their yes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/signin_link.hpp"
#include "state/app_state.hpp"

namespace vistrel {

inline constexpr std::int64_t kPendingSignInLifetime = 600;

// Starts a pending sign-in (replacing an earlier one) and returns the sign-in page's address with
// its state.
std::string start_sign_in(AppState& state, std::int64_t now);

enum class LinkOutcome { signed_in, offered };

// Signs in when the link answers the pending sign-in, else holds it as the offer (replacing an
// earlier offer).
LinkOutcome receive_signin_link(AppState& state, const SigninLink& link, std::int64_t now);

// The offer as the user sees it: its id, and the address of the account it would sign in (nothing
// when the token has none).
struct SignInOfferView {
    std::string id;
    std::optional<std::string> email;
};
std::optional<SignInOfferView> sign_in_offer(AppState& state);

// The user's answer to the offer they were shown (`id`). A yes signs in with that link; false when
// it is no longer the offer held (answered, or replaced by a later link, which is then kept for
// its own answer).
bool accept_sign_in_offer(AppState& state, std::string_view id);
void decline_sign_in_offer(AppState& state, std::string_view id);

// `url` with the query pair "state=<state>" added.
std::string with_state(std::string_view url, std::string_view state);

// 32 hexadecimal digits from the system's random source.
std::string random_state();

}  // namespace vistrel
