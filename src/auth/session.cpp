/*
 * Keeps the account's session and hands out identity tokens for it. The refresh token and the
 * email live in AppState and in files of the data directory, the identity token in memory alone.
 * valid_id_token answers from memory when it can; otherwise it trades the refresh token for a new
 * identity token over HTTP, outside the lock, and stores the answer only if session_generation has
 * not moved meanwhile. load_from_disk has to run first for a stored sign-in to be picked up.
 */
#include "auth/session.hpp"

#include <glib.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>

#include "state/data_dir.hpp"
#include "stores/settings.hpp"
#include "util/command_error.hpp"
#include "util/files.hpp"
#include "util/http_client.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

constexpr const char* kRefreshTokenFile = "auth_refresh_token";
constexpr const char* kEmailFile = "auth_email";
constexpr const char* kDefaultSigninUrl = "https://corvanta.com/vistrel/signin";
constexpr const char* kDefaultBackendUrl = "https://api.corvanta.com";
constexpr const char* kDefaultTokenUrl = "https://securetoken.googleapis.com";

// Looked for as plain substrings of an error answer. A match ends the session that was refreshed;
// other failures leave it in place, so a later call can try again.
constexpr const char* kRejections[] = {"TOKEN_EXPIRED", "INVALID_REFRESH_TOKEN", "PROJECT_NUMBER_MISMATCH",
                                       "USER_NOT_FOUND", "USER_DISABLED"};

// Serialises the operations that start or end a session with the start and the write-back of a
// refresh, and counts sessions: a refresh that started under an earlier generation writes nothing
// back and signs no one out. The refresh_token slot changes only under this lock.
std::mutex session_mutex;
std::uint64_t session_generation = 0;

// Runs with session_mutex held, so a hook that calls back into a function taking that lock, such
// as clear_session, would deadlock.
void before_session_file_change() {
    if (session_seams().before_session_file_change) session_seams().before_session_file_change();
}

void write_session_file(const char* name, const std::string& content, FileAccess access = FileAccess::owner_only) {
    before_session_file_change();
    write_file_atomic(data_dir() / name, content, access);  // a failure is ignored: memory still changes
}

void remove_session_file(const char* name) {
    before_session_file_change();
    remove_file_quietly(data_dir() / name);
}

// The caller must hold session_mutex, which is not recursive. Raising the generation is what makes
// a refresh already under way drop its answer instead of bringing the session back.
void clear_session_locked(AppState& state) {
    ++session_generation;
    remove_session_file(kRefreshTokenFile);
    remove_session_file(kEmailFile);
    state.refresh_token.set(std::nullopt);
    state.account_email.set(std::nullopt);
    state.id_token.set(std::nullopt);
}

// The address shown is always the one of the identity token in use: an earlier account's address
// never stays on screen beside a session that is not its own. A token without one shows none.
void show_email_of(AppState& state, const std::string& id_token) {
    auto email = token_email(id_token);
    if (email == state.account_email.get()) return;
    if (email)
        write_session_file(kEmailFile, *email);
    else
        remove_session_file(kEmailFile);
    state.account_email.set(std::move(email));
}

std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Bytes are taken as unsigned so that the shift gives an index from 0 to 15 even for non-ASCII
    // text. For example, "a/b c" becomes a%2Fb+c.
    for (unsigned char c : text) {
        if (g_ascii_isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Pure parts

RefreshResponse RefreshResponse::decode(const Json& j) {
    FieldReader r(j);
    RefreshResponse out;
    out.id_token = r.required<std::string>("id_token");
    out.refresh_token = r.required<std::string>("refresh_token");
    out.expires_in = r.required<std::string>("expires_in");
    out.user_id = r.optional<std::string>("user_id");
    return out;
}

Outcome<RefreshResponse> parse_refresh_response(std::string_view body) {
    // The body carries tokens: the parser's own texts (which quote what they read) stay inside.
    Json doc = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) return Outcome<RefreshResponse>::fail("the answer is not valid JSON");
    try {
        return Outcome<RefreshResponse>::ok(RefreshResponse::decode(doc));
    } catch (const DecodeError& e) {
        return Outcome<RefreshResponse>::fail(e.what());
    }
}

// Gathers six bits per character and emits a byte whenever eight are waiting. TWE gives 19, 22 and
// 4, hence the bytes of "Ma" with two zero bits left over; TWF would leave 01 and is refused.
// Padding with = is refused too.
std::optional<std::string> decode_base64url(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    if (text.size() % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const int v = value(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // The bits left over must be zero (a canonical encoding).
    if (count > 0 && (bits & ((1u << count) - 1)) != 0) return std::nullopt;
    return out;
}

// Reads the payload, the part between the first two dots, or up to the end if there is no second
// one. Whatever is not an object with a string email gives nullopt, which show_email_of turns into
// no address.
std::optional<std::string> token_email(std::string_view id_token) {
    const std::size_t first = id_token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view segment = id_token.substr(first + 1);
    if (const std::size_t second = segment.find('.'); second != std::string_view::npos)
        segment = segment.substr(0, second);
    auto bytes = decode_base64url(segment);
    if (!bytes) return std::nullopt;
    Json payload = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (!payload.is_object()) return std::nullopt;
    auto it = payload.find("email");
    if (it == payload.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Never fails: an empty, non-decimal or overflowing text counts as 3600 seconds. So "+120" gives
// 120, while "12s" and a lone "+" give 3600.
std::uint64_t token_lifetime(std::string_view expires_in) {
    constexpr std::uint64_t kDefault = 3600;
    if (!expires_in.empty() && expires_in.front() == '+') expires_in.remove_prefix(1);
    if (expires_in.empty()) return kDefault;
    std::uint64_t value = 0;
    for (char c : expires_in) {
        if (c < '0' || c > '9') return kDefault;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap silently. With
        // 1844674407370955161 so far, a 5 still fits and a 6 does not.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return kDefault;
        value = value * 10 + digit;
    }
    return value;
}

// Takes 60 seconds off the lifetime, so a token served from the cache still has some time left:
// 3600 at time 1000 gives 4540. A lifetime of 60 or less gives now itself, which the strict
// comparison in valid_id_token already treats as expired.
std::int64_t refreshed_token_expiry(std::int64_t now, std::uint64_t lifetime) {
    if (lifetime < 60) return now;
    const std::uint64_t trusted = lifetime - 60;
    // Needs now to be zero or more, or the subtraction could overflow; unix_now ensures that by
    // clamping. The cap below keeps a huge lifetime from overflowing the sum.
    const std::uint64_t room = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - now);
    return trusted >= room ? std::numeric_limits<std::int64_t>::max() : now + static_cast<std::int64_t>(trusted);
}

std::int64_t unix_now() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

// ------------------------------------------------------------------------------------------------
// Addresses

std::string get_signin_url() { return read_setting("signin_url").value_or(kDefaultSigninUrl); }
std::string backend_url() { return read_setting("backend_url").value_or(kDefaultBackendUrl); }
std::string token_url() { return read_setting("token_url").value_or(kDefaultTokenUrl); }
std::optional<std::string> token_api_key() { return read_setting("token_api_key"); }

void log_backend_url() { log_line("[AUTH] backend: " + backend_url()); }

// ------------------------------------------------------------------------------------------------
// Session

SessionSeams& session_seams() {
    static SessionSeams seams;
    return seams;
}

// A slot is replaced only if its file yields a value. The identity token is not on disk, so the
// first valid_id_token after loading a stored sign-in has to refresh.
void load_from_disk(AppState& state) {
    std::lock_guard lock(session_mutex);
    if (auto token = read_trimmed_file(data_dir_path() / kRefreshTokenFile)) state.refresh_token.set(std::move(token));
    if (auto email = read_trimmed_file(data_dir_path() / kEmailFile)) state.account_email.set(std::move(email));
}

void store_session(AppState& state, const std::string& refresh_token, const std::string& id_token) {
    std::lock_guard lock(session_mutex);
    ++session_generation;
    write_session_file(kRefreshTokenFile, refresh_token, FileAccess::owner_only);
    state.refresh_token.set(refresh_token);
    show_email_of(state, id_token);
    state.id_token.set(IdToken{id_token, unix_now() + kSignInTokenLifetime});
}

void clear_session(AppState& state) {
    std::lock_guard lock(session_mutex);
    clear_session_locked(state);
}

void store_auth_from_url(AppState& state, std::string_view url) {
    auto link = parse_signin_link(url);
    // Thrown before anything is changed, so a bad link leaves the current session as it was.
    if (!link) throw CommandError(link.error);
    store_session(state, link.value->refresh_token, link.value->id_token);
}

// Being signed in means holding a refresh token; an expired or absent identity token does not
// change the answer.
AccountStatus get_account_status(AppState& state) {
    return AccountStatus{state.refresh_token.get().has_value(), state.account_email.get()};
}

std::string valid_id_token(AppState& state) {
    if (auto cached = state.id_token.get(); cached && cached->expires_at > unix_now()) return cached->token;
    // The token and the session it belongs to are read together: a sign-in or sign-out under way
    // (its files still being written) is waited for, never half seen.
    std::optional<std::string> refresh_token;
    std::uint64_t generation;
    {
        // Held just for the two reads, so a slow request does not block signing in or out.
        std::lock_guard lock(session_mutex);
        refresh_token = state.refresh_token.get();
        generation = session_generation;
    }
    if (!refresh_token) throw CommandError(kNotSignedIn);
    const auto api_key = token_api_key();
    if (!api_key)
        throw CommandError(
            "token refresh request failed: no web API key for the identity project is set (file token_api_key in "
            "the data directory)");

    HttpRequest request;
    request.url = token_url() + "/v1/token?key=" + *api_key;
    request.headers.emplace_back("content-type", "application/x-www-form-urlencoded");
    request.body = "grant_type=refresh_token&refresh_token=" + form_encode(*refresh_token);
    // The token is listed raw and encoded because an error text may quote either: a/b travels as
    // a%2Fb. The same list scrubs the error answer below.
    request.secrets = {*api_key, *refresh_token, form_encode(*refresh_token)};

    auto client = HttpClient::create(HttpClientOptions{});
    if (!client) throw CommandError("token refresh request failed: " + client.error);
    // The generation is already noted and no lock is held, so a sign-out made in this hook counts
    // as happening during the refresh.
    if (session_seams().before_refresh_request) session_seams().before_refresh_request();
    std::string body;
    const HttpOutcome outcome = client.value->fetch(request, body);
    const int status = outcome.status;
    if (outcome.kind == HttpOutcome::Kind::send_failed)
        throw CommandError("token refresh request failed: " + outcome.error);

    // The status is judged before the body, so an error status is reported as such even if its
    // body could not be read.
    if (status < 200 || status > 299) {
        if (!outcome.ok()) body.clear();  // unreadable counts as empty
        const std::string text = Utf8StreamDecoder::lossy(body);
        for (const char* code : kRejections) {
            if (text.find(code) == std::string::npos) continue;
            std::lock_guard lock(session_mutex);
            // Only the session that was refreshed ends; a newer sign-in stays.
            if (session_generation == generation) clear_session_locked(state);
            throw CommandError(kNotSignedIn);
        }
        throw CommandError("token refresh failed: " + scrub_secrets(text, request.secrets));
    }
    if (!outcome.ok()) throw CommandError("failed to parse refresh response: " + outcome.error);
    auto parsed = parse_refresh_response(body);
    if (!parsed) throw CommandError("failed to parse refresh response: " + parsed.error);
    RefreshResponse& answer = *parsed.value;

    std::lock_guard lock(session_mutex);
    // After a sign-out the identity token slot is empty and the call throws; after a new sign-in
    // that session's token is returned while it is valid.
    if (session_generation != generation) {
        // Signed out (or in anew) while the refresh was under way: its answer belongs to no session.
        if (auto cached = state.id_token.get(); cached && cached->expires_at > unix_now()) return cached->token;
        throw CommandError(kNotSignedIn);
    }
    // The server may answer with a new refresh token, which the next refresh then uses; an
    // unchanged one spares the write.
    if (answer.refresh_token != *refresh_token) {
        write_session_file(kRefreshTokenFile, answer.refresh_token, FileAccess::owner_only);
        state.refresh_token.set(answer.refresh_token);
    }
    show_email_of(state, answer.id_token);
    // A lifetime of a minute or less is cached as already expired: the token still goes to this
    // caller, and the next call refreshes again.
    state.id_token.set(IdToken{answer.id_token, refreshed_token_expiry(unix_now(), token_lifetime(answer.expires_in))});
    return answer.id_token;
}

}  // namespace vistrel
