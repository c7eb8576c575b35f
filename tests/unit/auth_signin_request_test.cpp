// Sign-in links: only the user's own sign-in is taken; any other link waits for the user's yes.
#include <gtest/gtest.h>

#include <glib.h>

#include <set>

#include "auth/session.hpp"
#include "auth/signin_request.hpp"
#include "support/command_harness.hpp"
#include "support/identity_tokens.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel;
using vistrel::testing::CommandHarness;
using vistrel::testing::jwt_with_email;
using vistrel::testing::slurp;
using vistrel::testing::TempDataHome;
using vistrel::testing::write_raw;

namespace {

// The query value of `key` in `url`.
std::optional<std::string> query_value(const std::string& url, const std::string& key) {
    // No query at all and a query without the key both give nullopt, so tests that dereference the
    // result rely on the key being there.
    const std::size_t q = url.find('?');
    if (q == std::string::npos) return std::nullopt;
    GHashTable* params = g_uri_parse_params(url.c_str() + q + 1, -1, "&", G_URI_PARAMS_NONE, nullptr);
    if (!params) return std::nullopt;
    std::optional<std::string> value;
    // The table owns its strings, so the value is copied into the std::string before the table is
    // released.
    if (auto* v = static_cast<const char*>(g_hash_table_lookup(params, key.c_str()))) value = v;
    g_hash_table_unref(params);
    return value;
}

// The address travels inside the id token, as in a real link, so an offer can show it only by
// decoding that token.
SigninLink link(const std::string& refresh, std::optional<std::string> state, const std::string& email = "a@x.org") {
    return SigninLink{jwt_with_email(email), refresh, std::move(state)};
}

}  // namespace

// The state joins the query with ? or &, whichever the address needs, and nothing is added after a
// ? that already ends it. It goes before a fragment, because browsers do not send what follows the
// # to the server.
TEST(SigninRequest, StateIsAddedToTheSigninAddress) {
    struct {
        const char* url;
        const char* expected;
    } cases[] = {
        {"https://corvanta.com/vistrel/signin", "https://corvanta.com/vistrel/signin?state=S"},
        {"https://h/in?lang=fr", "https://h/in?lang=fr&state=S"},
        {"https://h/in?", "https://h/in?state=S"},
        {"https://h/in#top", "https://h/in?state=S#top"},
    };
    for (const auto& c : cases) EXPECT_EQ(with_state(c.url, "S"), c.expected) << c.url;

    std::set<std::string> seen;
    // Fifty draws without a repeat would not happen with a constant or a poorly seeded generator;
    // with 32 random hex digits a chance repeat is out of the question in practice.
    for (int i = 0; i < 50; ++i) {
        const std::string s = random_state();
        EXPECT_EQ(s.size(), 32u);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 50u);
}

// Which links sign in, and which only become an offer, by the pending sign-in and the link's state.
TEST(SigninRequest, OnlyALinkAnsweringThePendingSignInSignsIn) {
    // The clock is passed in as a number, so lateness is tested without waiting.
    constexpr std::int64_t kStart = 1'000'000;
    // The deadline itself is already too late: one second before kPendingSignInLifetime signs in,
    // exactly at it only makes an offer. A missing state is accepted while a sign-in is pending,
    // but an empty one is a wrong state, so the two must not be merged.
    struct Case {
        const char* what;
        bool pending;
        std::int64_t arrives_after;  // seconds after "Sign in" was pressed
        std::optional<std::string> link_state;  // "@" stands for the pending sign-in's own state
        LinkOutcome outcome;
    } cases[] = {
        {"its own state", true, 5, "@", LinkOutcome::signed_in},
        {"no state (the sign-in page does not send it back)", true, 5, std::nullopt, LinkOutcome::signed_in},
        {"just in time", true, kPendingSignInLifetime - 1, "@", LinkOutcome::signed_in},
        {"another state", true, 5, "0123456789abcdef0123456789abcdef", LinkOutcome::offered},
        {"an empty state", true, 5, "", LinkOutcome::offered},
        {"too late", true, kPendingSignInLifetime, "@", LinkOutcome::offered},
        {"too late without state", true, kPendingSignInLifetime + 60, std::nullopt, LinkOutcome::offered},
        {"nobody pressed Sign in", false, 5, std::nullopt, LinkOutcome::offered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDataHome home;
        AppState state;
        // Each row starts with a session already in use, so that a link taken by mistake would
        // show as a changed refresh token.
        store_session(state, "users-own-refresh", jwt_with_email("user@home.org"));
        std::string pending_state;
        // The state is read from the address that start_sign_in returns, which is the way the
        // sign-in page gets it.
        if (c.pending) pending_state = *query_value(start_sign_in(state, kStart), "state");
        std::optional<std::string> link_state = c.link_state;
        // An unset optional never equals "@", so rows without a state pass through here unchanged.
        if (link_state == "@") link_state = pending_state;

        const LinkOutcome got = receive_signin_link(
            state, link("attacker-refresh", link_state, "attacker@evil.example"), kStart + c.arrives_after);
        EXPECT_EQ(got, c.outcome);
        if (c.outcome == LinkOutcome::signed_in) {
            EXPECT_EQ(state.refresh_token.get(), "attacker-refresh");
            // A link that signs in must not also leave an offer, or the user would be asked about
            // a session already in use.
            EXPECT_FALSE(sign_in_offer(state));
        } else {
            // The session in use is untouched, on disk too; the link waits for the user's yes.
            EXPECT_EQ(state.refresh_token.get(), "users-own-refresh");
            EXPECT_EQ(slurp(home.file("auth_refresh_token")), "users-own-refresh");
            EXPECT_EQ(state.account_email.get(), "user@home.org");
            ASSERT_TRUE(sign_in_offer(state));
            EXPECT_EQ(sign_in_offer(state)->email, "attacker@evil.example");
        }
    }
}

// Taking a link uses up the pending sign-in, so the same state one second later, well within the
// lifetime, only makes an offer and the session stays on "first".
TEST(SigninRequest, APendingSignInIsTakenOnce) {
    TempDataHome home;
    AppState state;
    const std::string state_text = *query_value(start_sign_in(state, 100), "state");
    EXPECT_EQ(receive_signin_link(state, link("first", state_text), 110), LinkOutcome::signed_in);
    EXPECT_EQ(receive_signin_link(state, link("second", state_text), 111), LinkOutcome::offered);
    EXPECT_EQ(state.refresh_token.get(), "first");

    // A link with a wrong state leaves the pending sign-in for the right one.
    const std::string again = *query_value(start_sign_in(state, 200), "state");
    // A new press of "Sign in" makes a new state, which is what turns the earlier one into the
    // wrong state on the next line.
    EXPECT_NE(again, state_text);
    EXPECT_EQ(receive_signin_link(state, link("forged", state_text), 201), LinkOutcome::offered);
    EXPECT_EQ(receive_signin_link(state, link("right", again), 202), LinkOutcome::signed_in);
    EXPECT_EQ(state.refresh_token.get(), "right");
    EXPECT_FALSE(sign_in_offer(state));  // the answer to the user's own sign-in drops a held offer
}

TEST(SigninRequest, AnOfferIsAppliedOnlyOnTheUsersYes) {
    TempDataHome home;
    CommandHarness h;
    // The result says whether the offer was applied, so a no, an unknown id and an outdated id all
    // give false.
    auto answer = [&](const Json& id, bool accept) {
        return h.call("answer_sign_in_offer", Json{{"id", id}, {"accept", accept}}).value;
    };
    EXPECT_EQ(h.call("get_sign_in_offer").value, nullptr);
    EXPECT_EQ(answer("none", true), false);  // nothing offered

    receive_signin_link(h.state, link("offered-1", std::nullopt, "b@x.org"), unix_now());
    Json offer = h.call("get_sign_in_offer").value;
    EXPECT_EQ(offer["email"], "b@x.org");
    // An offer alone changes nothing: the account is still signed out and shows no address.
    EXPECT_EQ(h.call("get_account_status").value, Json::parse(R"({"signed_in":false,"email":null})"));
    EXPECT_EQ(answer(offer["id"], false), false);
    // A no drops the offer for good, and nothing has been written to disk.
    EXPECT_EQ(h.call("get_sign_in_offer").value, nullptr);
    EXPECT_FALSE(std::filesystem::exists(home.file("auth_refresh_token")));

    // A link that arrives while the user looks at an offer replaces it: the yes given to the first
    // does not apply the second, which waits for its own answer.
    receive_signin_link(h.state, link("shown", std::nullopt, "shown@x.org"), unix_now());
    const Json shown = h.call("get_sign_in_offer").value;
    receive_signin_link(h.state, link("swapped-in", std::nullopt, "mallory@evil.example"), unix_now());
    // Each offer has its own id, and an answer counts only for the offer with that id. If yes
    // simply meant "the current offer", this click would sign in to an account the user never saw.
    EXPECT_EQ(answer(shown["id"], true), false);
    EXPECT_FALSE(std::filesystem::exists(home.file("auth_refresh_token")));
    EXPECT_EQ(h.call("get_sign_in_offer").value["email"], "mallory@evil.example");
    EXPECT_EQ(answer(shown["id"], false), false);  // a stale no leaves it too
    ASSERT_TRUE(h.call("get_sign_in_offer").value.is_object());

    // A token without an address is offered as an unknown account.
    receive_signin_link(h.state, SigninLink{"no.payload", "offered-2", std::nullopt}, unix_now());
    offer = h.call("get_sign_in_offer").value;
    EXPECT_EQ(offer["email"], nullptr);
    EXPECT_EQ(offer["id"].get<std::string>().size(), 32u);
    // This offer has replaced the one left over above, and its own id is given back, so the yes
    // applies it. The account is then signed in with no address to show.
    EXPECT_EQ(answer(offer["id"], true), true);
    EXPECT_EQ(slurp(home.file("auth_refresh_token")), "offered-2");
    EXPECT_EQ(h.call("get_account_status").value, Json::parse(R"({"signed_in":true,"email":null})"));
    EXPECT_EQ(h.call("get_sign_in_offer").value, nullptr);
}

TEST(SigninRequest, SignInCommandStartsAPendingSignInAtTheSigninAddress) {
    TempDataHome home;
    write_raw(home.file("signin_url"), "http://127.0.0.1:9/in\n");
    CommandHarness h;
    auto started = h.call("start_sign_in");
    ASSERT_TRUE(started.ok) << started.error;
    const std::string url = started.value.get<std::string>();
    EXPECT_TRUE(url.starts_with("http://127.0.0.1:9/in?state=")) << url;
    const auto pending = h.state.pending_sign_in.get();
    ASSERT_TRUE(pending);
    // The address opened and the state remembered must carry the same value, or the answer to this
    // sign-in would be held as an offer.
    EXPECT_EQ(query_value(url, "state"), pending->state);
    // The command reads the real clock, so five seconds are allowed for a slow run.
    EXPECT_GE(pending->expires_at, unix_now() + kPendingSignInLifetime - 5);
    EXPECT_EQ(receive_signin_link(h.state, link("mine", pending->state), unix_now()), LinkOutcome::signed_in);
}

// As with the tokens, the last of several state values wins, so "final" replaces the first one. A
// link without a state gives an unset value and not an empty string, a difference that
// receive_signin_link depends on.
TEST(SigninRequest, TheDeepLinkParserReadsTheState) {
    auto parsed = parse_signin_link("vistrel://auth?id_token=I&state=ab%2Bc&refresh_token=R&state=final");
    ASSERT_TRUE(parsed) << parsed.error;
    EXPECT_EQ(parsed.value->state, "final");
    auto without = parse_signin_link("vistrel://auth?id_token=I&refresh_token=R");
    ASSERT_TRUE(without) << without.error;
    EXPECT_FALSE(without.value->state);
}
