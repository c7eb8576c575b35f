#pragma once
// The account session of the hosted analysis service: a long-lived refresh token and the account's
// e-mail address kept across restarts, and a short-lived identity token kept in memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/signin_link.hpp"
#include "state/app_state.hpp"
#include "records/decode.hpp"
#include "records/records.hpp"
#include "util/outcome.hpp"

namespace vistrel {

inline constexpr const char* kNotSignedIn = "NOT_SIGNED_IN";
// The identity token handed over at sign-in is trusted for this long.
inline constexpr std::int64_t kSignInTokenLifetime = 3000;

// The identity provider's answer to a refresh.
struct RefreshResponse {
    std::string id_token;
    std::string refresh_token;
    std::string expires_in;  // decimal seconds
    std::optional<std::string> user_id;
    static RefreshResponse decode(const Json& j);
};

// --- session operations ---
void load_from_disk(AppState& state);
void store_session(AppState& state, const std::string& refresh_token, const std::string& id_token);
void clear_session(AppState& state);
// Throws CommandError with "Not a valid URL: ..." or "URL is missing id_token or refresh_token.".
void store_auth_from_url(AppState& state, std::string_view url);
AccountStatus get_account_status(AppState& state);

// An identity token valid now, refreshed over the network when needed. Throws CommandError with
// "NOT_SIGNED_IN", "token refresh request failed: ...", "token refresh failed: ..." or
// "failed to parse refresh response: ...".
std::string valid_id_token(AppState& state);

// Seams that let tests stop the session's operations at the points where they race; both empty in
// the application. Set them before the operations start and clear them after.
struct SessionSeams {
    // A refresh has taken its refresh token and is about to send its request.
    std::function<void()> before_refresh_request;
    // A session file is about to be written or removed (the session is locked): a slow disk.
    std::function<void()> before_session_file_change;
};
SessionSeams& session_seams();

// --- addresses (override file in the data directory, else the built-in default) ---
std::string get_signin_url();
std::string backend_url();
// The token endpoint's origin (file token_url); the request appends "/v1/token?key=".
std::string token_url();
// The identity project's web API key (file token_api_key); no built-in value.
std::optional<std::string> token_api_key();

// The start-up line "[AUTH] backend: <url>" on standard error.
void log_backend_url();

// --- pure parts (the sign-in link's parser: auth/signin_link.hpp) ---
// The "email" member of an identity token's payload, when it can be read.
std::optional<std::string> token_email(std::string_view id_token);

// Strict base64url without padding; nothing on any character outside the alphabet.
std::optional<std::string> decode_base64url(std::string_view text);

// Parses a refresh answer's body; the error text names no value of the body.
Outcome<RefreshResponse> parse_refresh_response(std::string_view body);

// The lifetime announced in "expires_in": an unsigned decimal with an optional "+"; 3600 when
// empty, not a number or too large.
std::uint64_t token_lifetime(std::string_view expires_in);

// Expiry of a refreshed token: now + lifetime - 60, never before now.
std::int64_t refreshed_token_expiry(std::int64_t now, std::uint64_t lifetime);

// Current time in whole seconds since the Unix epoch (0 if the clock reads earlier).
std::int64_t unix_now();

}  // namespace vistrel
