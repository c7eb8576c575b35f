/*
 * Checks how a sign-in becomes a session: the pure parsers first (token lifetime, base64url, the
 * address inside a token, the sign-in link, the refresh answer), then storing, reloading and
 * clearing, and last the commands that sit on top. The session tests work on two places that must
 * agree, the AppState in memory and the auth_* files in a TempDataHome, and imitate a restart by
 * loading those files into a fresh AppState. TempDataHome is declared before the state or harness
 * in these tests, so the files read and written are the temporary ones.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "auth/session.hpp"
#include "commands/command_groups.hpp"
#include "support/command_harness.hpp"
#include "support/identity_tokens.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel;
using vistrel::testing::base64url;
using vistrel::testing::CommandHarness;
using vistrel::testing::jwt;
using vistrel::testing::slurp;
using vistrel::testing::TempDataHome;
using vistrel::testing::write_raw;

// Text that is not wholly an unsigned decimal gives 3600 instead of an error, so a malformed
// lifetime does not stop a sign-in.
TEST(TokenLifetime, ParsesUnsignedDecimalsWithFallback) {
    struct Case {
        const char* text;
        std::uint64_t lifetime;
    };
    // A leading plus and leading zeros are accepted ("+30" is 30, "007" is 7), but a sign alone, a
    // space, a unit or an exponent is not. The last two rows sit on either side of the 64-bit
    // limit: 18446744073709551615 is kept, and one more falls back to 3600 instead of wrapping to
    // 0.
    const Case cases[] = {
        {"3600", 3600},
        {"+30", 30},
        {"0", 0},
        {"", 3600},
        {"abc", 3600},
        {"-5", 3600},
        {"+", 3600},
        {" 60", 3600},
        {"60s", 3600},
        {"1e3", 3600},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 3600},
    };
    for (const auto& c : cases) EXPECT_EQ(token_lifetime(c.text), c.lifetime) << c.text;
}

// The minute taken off makes a token count as expired a little early, so it is renewed before it
// really lapses. With 3600 seconds that leaves 3540; with 60 or less nothing is left and the
// expiry is now itself, not a moment in the past.
TEST(TokenLifetime, ExpiryIsLifetimeLessAMinuteNeverBeforeNow) {
    const std::int64_t now = 1'700'000'000;
    EXPECT_EQ(refreshed_token_expiry(now, 3600), now + 3540);
    EXPECT_EQ(refreshed_token_expiry(now, 60), now);
    EXPECT_EQ(refreshed_token_expiry(now, 30), now);
    EXPECT_EQ(refreshed_token_expiry(now, 0), now);
    // This lifetime does not fit a signed 64-bit time once added to now. The sum has to stop at
    // the largest value, since wrapping would give a negative expiry and a token that looks long
    // dead.
    EXPECT_EQ(refreshed_token_expiry(now, 18446744073709551615ull), std::numeric_limits<std::int64_t>::max());
}

TEST(Base64Url, StrictAlphabetWithoutPadding) {
    EXPECT_EQ(decode_base64url(""), "");
    EXPECT_EQ(decode_base64url("aGk"), "hi");
    // The characters stand for 62, 63 and 60, which is 111110 111111 111100 in bits. The first
    // sixteen make the bytes fb and ff, and the two left over are zero, as they must be.
    EXPECT_EQ(decode_base64url("-_8"), std::string("\xfb\xff", 2));
    EXPECT_EQ(decode_base64url(base64url("{\"email\":\"a@b.c\"}")), "{\"email\":\"a@b.c\"}");
    // The other rows break one rule each: padding, the + and / of the ordinary base64 alphabet, a
    // lone character that holds only six bits of a byte, and a line break.
    for (const char* bad : {"aGk=", "aG+k", "aG/k", "a", "aGk\n", "aGl"})  // "aGl": non-zero trailing bits
        EXPECT_FALSE(decode_base64url(bad)) << bad;
}

// The signature plays no part here: the address is only read out of the payload. Whatever goes
// wrong on the way, from a missing dot to an email that is a number, gives no address and not an
// error.
TEST(TokenEmail, ReadsTheMiddleSegment) {
    struct Case {
        std::string token;
        std::optional<std::string> email;
    };
    const Case cases[] = {
        {jwt(R"({"email":"ada@example.com","sub":"1"})"), "ada@example.com"},
        {"h." + base64url(R"({"email":"x@y.z"})"), "x@y.z"},  // no second dot: everything after the first
        {jwt(R"({"sub":"1"})"), std::nullopt},
        {jwt(R"({"email":7})"), std::nullopt},
        {jwt(R"(["email"])"), std::nullopt},
        {jwt("not json"), std::nullopt},
        {"h." + base64url(R"({"email":"x@y.z"})") + "=.s", std::nullopt},
        {"nodots", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(token_email(c.token), c.email) << c.token;
}

// When a key is repeated the last value wins, so R2 replaces R1. A plus sign is a space and %2B a
// real plus, a broken escape such as %zz stays as written, and a lone byte that is not UTF-8
// becomes U+FFFD. Keys are case-sensitive, and an empty id_token counts as present.
TEST(SigninLink, ParsesTheQueryAsFormPairs) {
    struct Case {
        const char* url;
        Outcome<SigninLink> expected;
    };
    const auto link = [](std::string id, std::string refresh) {
        return Outcome<SigninLink>::ok({std::move(id), std::move(refresh), std::nullopt});
    };
    const auto error = [](std::string text) { return Outcome<SigninLink>::fail(std::move(text)); };
    const auto missing = error("URL is missing id_token or refresh_token.");
    const Case cases[] = {
        {"vistrel://auth?id_token=I&refresh_token=R", link("I", "R")},
        {"  vistrel://auth?refresh_token=R1&id_token=I&refresh_token=R2\n", link("I", "R2")},
        {"https://x.test/cb?id_token=a%2Bb+c%3D&refresh_token=%E6%97%A5&other=1", link("a+b c=", "日")},
        {"vistrel://auth?id_token=%zz&refresh_token=%E6", link("%zz", "\xEF\xBF\xBD")},
        {"vistrel://auth?id_token=&refresh_token=R#frag", link("", "R")},
        {"vistrel://auth?id_token=I", missing},
        {"vistrel://auth", missing},
        {"vistrel://auth?ID_TOKEN=I&refresh_token=R", missing},
        {"/relative?id_token=I&refresh_token=R", error("Not a valid URL: relative URL without a base")},
        {"", error("Not a valid URL: relative URL without a base")},
        {"http://host:99999999/?id_token=I&refresh_token=R", error("Not a valid URL: invalid port number")},
    };
    // Value and error are both compared, so the wording of each error is pinned along with the
    // refusal itself.
    for (const auto& c : cases) {
        const auto got = parse_signin_link(c.url);
        EXPECT_EQ(got.value, c.expected.value) << c.url;
        EXPECT_EQ(got.error, c.expected.error) << c.url;
    }
}

// A sign-in link carries tokens, and error texts can end up on screen or in a log. The marker is
// placed where a URL parser is tempted to quote its input: the whole text, the host and the port.
TEST(SigninLink, ErrorTextsNeverQuoteTheLink) {
    const char* secret = "SECRETTOKEN";
    for (std::string url : {std::string("SECRETTOKEN"), std::string("http://[SECRETTOKEN/?a=b"),
                            std::string("http://h:SECRETTOKEN/"), std::string("ht tp://SECRETTOKEN")}) {
        auto got = parse_signin_link(url);
        // A link that happens to parse is no failure here; only the text of a refusal is searched.
        if (!got) {
            EXPECT_EQ(got.error.find(secret), std::string::npos) << got.error;
        }
    }
}

TEST(RefreshAnswer, ParsesRequiredMembersWithoutQuotingTheBody) {
    // expires_in comes as a string and stays one; turning it into a number is left to
    // token_lifetime. The members user_id and x are not needed and must not make the answer fail.
    auto ok = parse_refresh_response(R"({"id_token":"I","refresh_token":"R","expires_in":"3600","user_id":"u","x":1})");
    ASSERT_TRUE(ok) << ok.error;
    EXPECT_EQ(ok.value->id_token, "I");
    EXPECT_EQ(ok.value->expires_in, "3600");
    struct Bad {
        const char* body;
        const char* error;
    };
    // The third body is cut off in the middle of a string, so the parser fails right beside the
    // token text, which must not reach the message.
    const Bad bad[] = {
        {R"({"id_token":"I","refresh_token":"R"})", "missing field `expires_in`"},
        {R"({"id_token":"I","refresh_token":"R","expires_in":3600})", "field `expires_in`: expected a string"},
        {R"({"id_token":"SECRET-ID","refresh_token":"SECRET-R)", "not valid JSON"},
        {"[]", "expected an object"},
    };
    for (const auto& b : bad) {
        auto got = parse_refresh_response(b.body);
        ASSERT_FALSE(got) << b.body;
        EXPECT_NE(got.error.find(b.error), std::string::npos) << got.error;
        EXPECT_EQ(got.error.find("SECRET"), std::string::npos);
    }
}

TEST(Session, StoreLoadAndClear) {
    TempDataHome home;
    AppState state;
    // Taken before the store, so that the expiry can be checked between two clock readings even if
    // a second passes in between.
    const std::int64_t before = unix_now();
    store_session(state, "refresh-1", jwt(R"({"email":"ada@example.com"})"));
    EXPECT_EQ(slurp(home.file("auth_refresh_token")), "refresh-1");
    EXPECT_EQ(slurp(home.file("auth_email")), "ada@example.com");
    struct stat st {};
    ASSERT_EQ(::stat(home.file("auth_refresh_token").c_str(), &st), 0);
    // The refresh token is enough to renew the session, so only the owner may read or write its
    // file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    auto cached = state.id_token.get();
    ASSERT_TRUE(cached);
    EXPECT_GE(cached->expires_at, before + 3000);
    EXPECT_LE(cached->expires_at, unix_now() + 3000);

    AppState restarted;
    load_from_disk(restarted);
    EXPECT_EQ(restarted.refresh_token.get(), "refresh-1");
    EXPECT_EQ(restarted.account_email.get(), "ada@example.com");
    // The id token is kept in memory only: after a restart there is a refresh token but no id
    // token until a new one is fetched.
    EXPECT_FALSE(restarted.id_token.get());

    // The address shown is the one of the session in use: a token without one shows none, in
    // memory and after a restart.
    store_session(state, "refresh-2", jwt(R"({"sub":"1"})"));
    EXPECT_FALSE(state.account_email.get());
    EXPECT_FALSE(std::filesystem::exists(home.file("auth_email")));
    EXPECT_EQ(slurp(home.file("auth_refresh_token")), "refresh-2");
    AppState restarted_again;
    load_from_disk(restarted_again);
    EXPECT_FALSE(restarted_again.account_email.get());

    clear_session(state);
    EXPECT_FALSE(std::filesystem::exists(home.file("auth_refresh_token")));
    EXPECT_FALSE(std::filesystem::exists(home.file("auth_email")));
    EXPECT_FALSE(state.refresh_token.get());
    EXPECT_FALSE(state.account_email.get());
    EXPECT_FALSE(state.id_token.get());
}

// Surrounding blanks are cut on loading, and a file holding nothing else counts as absent, so the
// address is unset and not an empty string.
TEST(Session, LoadTrimsAndIgnoresBlankFiles) {
    TempDataHome home;
    write_raw(home.file("auth_refresh_token"), "  tok \n");
    write_raw(home.file("auth_email"), " \n");
    AppState state;
    load_from_disk(state);
    EXPECT_EQ(state.refresh_token.get(), "tok");
    EXPECT_FALSE(state.account_email.get());
}

TEST(AuthCommands, AccountStatusAndSignInFlow) {
    TempDataHome home;
    write_raw(home.file("auth_email"), "old@example.com");
    CommandHarness h;
    load_from_disk(h.state);
    // An address without a refresh token: signed out, address still shown.
    EXPECT_EQ(h.call("get_account_status").value, Json::parse(R"({"signed_in":false,"email":"old@example.com"})"));

    auto missing = h.call("store_auth_from_url", Json{{"url", "vistrel://auth?id_token=x"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "URL is missing id_token or refresh_token.");
    EXPECT_FALSE(std::filesystem::exists(home.file("auth_refresh_token")));

    const std::string id = jwt(R"({"email":"new@example.com"})");
    auto stored = h.call("store_auth_from_url", Json{{"url", "vistrel://auth?id_token=" + id + "&refresh_token=R"}});
    ASSERT_TRUE(stored.ok) << stored.error;
    EXPECT_EQ(stored.value, nullptr);
    // Comparing the dumped text also pins the order of the members, which the comparisons with
    // parsed JSON may not.
    EXPECT_EQ(h.call("get_account_status").value.dump(), R"({"signed_in":true,"email":"new@example.com"})");

    // The middle segment "b" is too short to decode, so this token has no address, yet the session
    // is stored all the same.
    ASSERT_TRUE(h.call("store_auth_session", Json{{"idToken", "a.b.c"}, {"refreshToken", "R2"}}).ok);
    EXPECT_EQ(slurp(home.file("auth_refresh_token")), "R2");
    EXPECT_EQ(h.state.id_token.get()->token, "a.b.c");

    ASSERT_TRUE(h.call("sign_out").ok);
    EXPECT_EQ(h.call("get_account_status").value, Json::parse(R"({"signed_in":false,"email":null})"));
    auto bad = h.call("store_auth_from_url", Json{{"url", "not a url"}});
    EXPECT_EQ(bad.error, "Not a valid URL: relative URL without a base");
}

// The override files are read at each call, not once at start: every write below shows in the next
// answer. A blank file counts as no override, and blanks around an address are cut.
TEST(AuthCommands, AddressesComeFromOverrideFiles) {
    TempDataHome home;
    CommandHarness h;
    const std::string default_signin = h.call("get_signin_url").value.get<std::string>();
    EXPECT_TRUE(default_signin.ends_with("/vistrel/signin"));
    EXPECT_TRUE(default_signin.starts_with("https://"));
    write_raw(home.file("signin_url"), " \n\t");
    EXPECT_EQ(h.call("get_signin_url").value, default_signin);
    write_raw(home.file("signin_url"), " http://127.0.0.1:9/in \n");
    EXPECT_EQ(h.call("get_signin_url").value, "http://127.0.0.1:9/in");

    EXPECT_FALSE(backend_url().ends_with("/"));
    write_raw(home.file("backend_url"), "http://127.0.0.1:8/api\n");
    EXPECT_EQ(backend_url(), "http://127.0.0.1:8/api");
    ::testing::internal::CaptureStderr();
    log_backend_url();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[AUTH] backend: http://127.0.0.1:8/api\n");
    EXPECT_FALSE(token_api_key());
}

TEST(AuthCommands, RunOnTheMainThread) {
    for (const char* name : {"get_account_status", "get_signin_url", "store_auth_session", "store_auth_from_url",
                             "sign_out", "start_sign_in", "get_sign_in_offer", "answer_sign_in_offer"}) {
        // Without this flag a command missing from the table would pass unnoticed, as the inner
        // loop would simply match nothing.
        bool found = false;
        for (const auto& spec : command_table())
            if (spec.name == name) {
                found = true;
                EXPECT_EQ(spec.mode, Mode::main) << name;
            }
        EXPECT_TRUE(found) << name;
    }
    for (const auto& spec : command_table())
        if (spec.name == "analyze_with_claude") {
            EXPECT_EQ(spec.mode, Mode::task);
            EXPECT_EQ(spec.lane, TaskLane::long_running);
        }
}
