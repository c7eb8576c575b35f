// valid_id_token against a loopback server playing the identity provider's token endpoint.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "auth/session.hpp"
#include "bridge/command.hpp"
#include "support/command_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "support/thread_state.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

ScriptedReply answer(int status, std::string body) {
    ScriptedReply r;
    r.status = status;
    r.content_type = "application/json";
    r.chunks = {std::move(body)};
    return r;
}

// expires_in is a string in the JSON, not a number, which lets LifetimeArithmetic send values such
// as "abc" or an empty one through the same helper.
std::string refreshed(const std::string& id, const std::string& refresh, const std::string& expires_in) {
    return Json{{"id_token", id}, {"refresh_token", refresh}, {"expires_in", expires_in}, {"user_id", "u1"}}.dump();
}

// valid_id_token on a thread of its own, whose kernel id is known once it runs.
class RefreshOnAThread {
public:
    explicit RefreshOnAThread(AppState& state)
        : thread_([this, &state] {
              // Set before the call, because valid_id_token may block at once and wait_blocked
              // needs the id by then.
              tid_ = current_thread_id();
              try {
                  outcome_ = valid_id_token(state);
              } catch (const CommandError& e) {
                  // Token and error text share one string, so a test can compare join() with
                  // either. Only CommandError is caught; another exception leaving the thread
                  // would end the whole test program.
                  outcome_ = e.what();
              }
          }) {}
    // Returns once the refresh is blocked (waiting for the session lock).
    void wait_blocked() {
        while (tid_ == 0) std::this_thread::yield();
        // A nonzero tid_ shows only that the thread has started; it may not have reached
        // valid_id_token yet. This second wait covers that gap.
        wait_until_thread_sleeps(tid_);
    }
    // The identity token, or the error text.
    std::string join() {
        // outcome_ is a plain string written by the other thread, so it may be read only after the
        // join. The join is also required before destruction: destroying a std::thread that is
        // still joinable terminates the program.
        thread_.join();
        return outcome_;
    }

private:
    // The order of these members matters. They are initialised from top to bottom and the thread
    // starts writing as soon as thread_ is built, so tid_ and outcome_ must come before it.
    std::atomic<pid_t> tid_{0};
    std::string outcome_;
    std::thread thread_;
};

}  // namespace

// Gives each test a data directory and an application state of its own. The helpers put a session
// and the endpoint's address on disk, where the code under test finds them, so tests can check
// both the state in memory and the files.
class Refresh : public ::testing::Test {
protected:
    TempDataHome home;
    AppState state;

    // The hooks are shared by the whole program, and some tests install ones that refer to a Gate
    // on their own stack. Left in place, they would be called in a later test after that Gate is
    // gone.
    ~Refresh() override { session_seams() = {}; }

    // Signs in by way of the disk, so files and state start out agreeing. The two arguments differ
    // where the file holds more than the token: "r+1 &=\n" is loaded as "r+1 &=". A failed ASSERT
    // here returns from this helper only, not from the test that called it.
    void signed_in(const std::string& refresh_token, const std::string& file_content) {
        write_raw(home.file("auth_refresh_token"), file_content);
        write_raw(home.file("auth_email"), "ada@example.com");
        load_from_disk(state);
        ASSERT_EQ(state.refresh_token.get(), refresh_token);
    }
    // May be called again within a test: the loops use it to send the next refresh to their new
    // server.
    void endpoint(const LoopbackServer& server, const std::string& key = "web-key-123") {
        write_raw(home.file("token_url"), server.base_url());
        write_raw(home.file("token_api_key"), key);
    }
    // An empty result means that `fn` threw nothing. Exceptions other than CommandError pass
    // through and fail the test.
    std::string error_of(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const CommandError& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(Refresh, SendsTheFormAndCachesForTheLifetimeLessAMinute) {
    // The refresh token holds a plus, a space, an ampersand and an equals sign, characters that
    // would change the meaning of a form body if sent unescaped.
    LoopbackServer server([](const RecordedRequest&) { return answer(200, refreshed("ID-NEW", "r+1 &=", "3600")); });
    endpoint(server);
    signed_in("r+1 &=", "r+1 &=\n");

    const std::int64_t before = unix_now();
    EXPECT_EQ(valid_id_token(state), "ID-NEW");
    const std::int64_t after = unix_now();
    const auto cached = state.id_token.get();
    ASSERT_TRUE(cached);
    // 3600 seconds less one minute is 3540. The clock is read on both sides of the call, so the
    // bounds hold even when a second ticks over in between.
    EXPECT_GE(cached->expires_at, before + 3540);
    EXPECT_LE(cached->expires_at, after + 3540);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/v1/token");
    EXPECT_EQ(requests[0].query.at("key"), "web-key-123");
    EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
    // Form encoding: "+" becomes %2B, the space becomes "+", "&" becomes %26 and "=" becomes %3D.
    EXPECT_EQ(requests[0].body, "grant_type=refresh_token&refresh_token=r%2B1+%26%3D");
    // The same refresh token came back: the file is not rewritten (its line break stays).
    EXPECT_EQ(slurp(home.file("auth_refresh_token")), "r+1 &=\n");

    // Cached now: no further request.
    EXPECT_EQ(valid_id_token(state), "ID-NEW");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Refresh, CachedTokenUntilItsExpiry) {
    LoopbackServer server([](const RecordedRequest&) { return answer(200, refreshed("ID-2", "r", "3600")); });
    endpoint(server);
    // store_session caches the identity token along with the refresh token, so the first call is
    // answered without a request.
    store_session(state, "r", "a.b.c");
    EXPECT_EQ(valid_id_token(state), "a.b.c");
    EXPECT_TRUE(server.requests().empty());
    state.id_token.set(IdToken{"a.b.c", unix_now() - 1});  // one second past its expiry
    EXPECT_EQ(valid_id_token(state), "ID-2");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Refresh, LifetimeArithmetic) {
    struct Case {
        const char* expires_in;
        std::int64_t trusted;  // seconds past now
    };
    // The minute is taken off but the result does not drop below zero: "30" gives 0 and not -30,
    // "+120" gives 60. Text that is no number, or is empty, counts as 3600 and so gives 3540.
    for (const Case c : {Case{"30", 0}, Case{"abc", 3540}, Case{"+120", 60}, Case{"", 3540}}) {
        LoopbackServer server([&](const RecordedRequest&) { return answer(200, refreshed("ID", "r", c.expires_in)); });
        endpoint(server);
        state.refresh_token.set("r");
        // Without this the token cached in the round before, often still valid, would be returned
        // and the new lifetime would go untested.
        state.id_token.set(std::nullopt);
        const std::int64_t before = unix_now();
        valid_id_token(state);
        const std::int64_t after = unix_now();
        EXPECT_GE(state.id_token.get()->expires_at, before + c.trusted) << c.expires_in;
        EXPECT_LE(state.id_token.get()->expires_at, after + c.trusted) << c.expires_in;
    }
    // Expiry "now": the very next call refreshes again.
    LoopbackServer server([](const RecordedRequest&) { return answer(200, refreshed("ID", "r", "30")); });
    endpoint(server);
    state.id_token.set(std::nullopt);
    valid_id_token(state);
    valid_id_token(state);
    // An expiry equal to the current second already counts as over, so both calls send a request.
    EXPECT_EQ(server.requests().size(), 2u);
}

// The provider may answer with another refresh token. It has to replace the old one in memory and
// on disk, or the next start of the program would load the outdated one.
TEST_F(Refresh, ARotatedRefreshTokenReplacesTheFile) {
    LoopbackServer server([](const RecordedRequest&) { return answer(200, refreshed("ID", "rotated", "3600")); });
    endpoint(server);
    signed_in("old", "old");
    valid_id_token(state);
    EXPECT_EQ(state.refresh_token.get(), "rotated");
    EXPECT_EQ(slurp(home.file("auth_refresh_token")), "rotated");
}

// The address shown follows the identity token in use: the refreshed one's, or none.
TEST_F(Refresh, TheRefreshedTokenDecidesTheAddressShown) {
    // The address sits in the middle one of the three parts separated by dots; "h" and "s" merely
    // fill the places of header and signature.
    const std::string with_email =
        "h." + std::string("eyJlbWFpbCI6Im5ld0BleGFtcGxlLmNvbSJ9") + ".s";  // new@example.com
    struct Case {
        std::string id_token;
        std::optional<std::string> shown;
    } cases[] = {{with_email, "new@example.com"}, {"opaque-token", std::nullopt}};
    for (const auto& c : cases) {
        LoopbackServer server([&](const RecordedRequest&) { return answer(200, refreshed(c.id_token, "r", "3600")); });
        endpoint(server);
        signed_in("r", "r");
        state.id_token.set(std::nullopt);
        EXPECT_EQ(valid_id_token(state), c.id_token);
        EXPECT_EQ(state.account_email.get(), c.shown);
        EXPECT_EQ(get_account_status(state).email, c.shown);
        if (c.shown)
            EXPECT_EQ(slurp(home.file("auth_email")), *c.shown);
        else
            EXPECT_FALSE(std::filesystem::exists(home.file("auth_email")));
    }
}

// These codes say that the session itself is over, so both files and the state are cleared and the
// caller gets NOT_SIGNED_IN instead of the provider's text.
TEST_F(Refresh, RejectedRefreshTokenSignsOut) {
    for (const char* code :
         {"TOKEN_EXPIRED", "INVALID_REFRESH_TOKEN", "PROJECT_NUMBER_MISMATCH", "USER_NOT_FOUND", "USER_DISABLED"}) {
        LoopbackServer server([&](const RecordedRequest&) {
            return answer(400, std::string(R"({"error":{"code":400,"message":")") + code + R"("}})");
        });
        endpoint(server);
        signed_in("r", "r");
        EXPECT_EQ(error_of([&] { valid_id_token(state); }), "NOT_SIGNED_IN") << code;
        EXPECT_FALSE(std::filesystem::exists(home.file("auth_refresh_token")));
        EXPECT_FALSE(std::filesystem::exists(home.file("auth_email")));
        const AccountStatus status = get_account_status(state);
        EXPECT_FALSE(status.signed_in);
        EXPECT_FALSE(status.email);
        // The second call gives the same error for another reason: there is no refresh token left
        // to send.
        EXPECT_EQ(error_of([&] { valid_id_token(state); }), "NOT_SIGNED_IN");
    }
}

// A failure that does not condemn the refresh token must not cost the user the session. The status
// alone does not decide: a 400 with INVALID_GRANT_TYPE keeps it, while a 400 with one of the codes
// above ends it. A 200 without a refresh token is refused as a whole, even though it brings an
// identity token.
TEST_F(Refresh, OtherFailuresKeepTheSession) {
    struct Case {
        ScriptedReply reply;
        std::string error_start;
    };
    const Case cases[] = {
        {answer(503, "try later"), "token refresh failed: try later"},
        {answer(400, R"({"error":{"message":"INVALID_GRANT_TYPE"}})"),
         R"(token refresh failed: {"error":{"message":"INVALID_GRANT_TYPE"}})"},
        {answer(200, R"({"id_token":"ID"})"), "failed to parse refresh response: missing field `refresh_token`"},
        {answer(200, "<html>"), "failed to parse refresh response: "},
    };
    for (const auto& c : cases) {
        LoopbackServer server([&](const RecordedRequest&) { return c.reply; });
        endpoint(server);
        signed_in("refresh-abc-123", "refresh-abc-123");
        const std::string error = error_of([&] { valid_id_token(state); });
        // Only the start is compared, since the text after it may come from the JSON parser, as
        // with "<html>".
        EXPECT_TRUE(error.starts_with(c.error_start)) << error;
        EXPECT_EQ(state.refresh_token.get(), "refresh-abc-123");
        EXPECT_EQ(slurp(home.file("auth_refresh_token")), "refresh-abc-123");
    }
    // No server at all.
    write_raw(home.file("token_url"), "http://127.0.0.1:" + std::to_string(closed_port()));
    // The state is still signed in from the last round, so the call gets as far as trying to
    // connect.
    const std::string sent = error_of([&] { valid_id_token(state); });
    EXPECT_TRUE(sent.starts_with("token refresh request failed: ")) << sent;
    EXPECT_EQ(state.refresh_token.get(), "refresh-abc-123");
}

TEST_F(Refresh, NeedsTheWebApiKey) {
    LoopbackServer server([](const RecordedRequest&) { return answer(200, refreshed("ID", "r", "3600")); });
    // Written by hand because endpoint() would also write the key file, whose absence is the point
    // here. The error has to name that file.
    write_raw(home.file("token_url"), server.base_url());
    signed_in("r", "r");
    const std::string error = error_of([&] { valid_id_token(state); });
    EXPECT_TRUE(error.starts_with("token refresh request failed: ")) << error;
    EXPECT_NE(error.find("token_api_key"), std::string::npos);
    EXPECT_TRUE(server.requests().empty());
    // The key is still missing, yet a state without a session reports NOT_SIGNED_IN: that check
    // comes before the one for the key.
    EXPECT_EQ(error_of([&] {
                  AppState signed_out;
                  valid_id_token(signed_out);
              }),
              "NOT_SIGNED_IN");
}

TEST_F(Refresh, AnswerArrivingAfterSignOutWritesNothing) {
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply r = answer(200, refreshed("ID-LATE", "rotated-late", "3600"));
        // The server keeps its answer back until release(), which leaves the refresh waiting in
        // mid-request.
        r.hold = true;
        return r;
    });
    endpoint(server);
    signed_in("r", "r");
    auto pending = std::async(std::launch::async, [&] { return error_of([&] { valid_id_token(state); }); });
    server.wait_held(1);
    // Runs on the thread that will later call release(). If the refresh kept the session lock
    // while waiting for its answer, this call would block and the test would hang.
    clear_session(state);
    server.release();
    EXPECT_EQ(pending.get(), "NOT_SIGNED_IN");
    EXPECT_FALSE(state.refresh_token.get());
    EXPECT_FALSE(state.id_token.get());
    EXPECT_FALSE(std::filesystem::exists(home.file("auth_refresh_token")));
}

// The late rejection concerns the old token. Acting on it as usual would delete the session that
// has just been stored. The pending call still reports NOT_SIGNED_IN, because the session it was
// started for is gone.
TEST_F(Refresh, AnswerArrivingAfterANewSignInKeepsTheNewSession) {
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply r = answer(400, "INVALID_REFRESH_TOKEN");
        r.hold = true;
        return r;
    });
    endpoint(server);
    signed_in("old", "old");
    auto pending = std::async(std::launch::async, [&] { return error_of([&] { valid_id_token(state); }); });
    server.wait_held(1);
    store_session(state, "new", "n.e.w");
    server.release();
    EXPECT_EQ(pending.get(), "NOT_SIGNED_IN");
    EXPECT_EQ(state.refresh_token.get(), "new");
    EXPECT_EQ(slurp(home.file("auth_refresh_token")), "new");
    // Answered from the cache: the server would reject a further request.
    EXPECT_EQ(valid_id_token(state), "n.e.w");
}

TEST_F(Refresh, SignOutWhileARefreshIsAboutToSendItsRequestStaysSignedOut) {
    LoopbackServer server([](const RecordedRequest&) { return answer(200, refreshed("ID-LATE", "rotated", "3600")); });
    endpoint(server);
    signed_in("r", "r");
    Gate before_request;
    // Stops the refresh after it has taken up the old session but before it sends. This is an
    // earlier moment than in the tests with a held answer, where the request has already arrived.
    session_seams().before_refresh_request = [&] { before_request.pass(); };
    auto pending = std::async(std::launch::async, [&] { return error_of([&] { valid_id_token(state); }); });
    before_request.wait_reached();
    clear_session(state);
    before_request.open();
    EXPECT_EQ(pending.get(), "NOT_SIGNED_IN");
    // The sign-out does not call the request back. It goes out once the gate opens, and its
    // answer, rotated token included, is dropped.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(state.refresh_token.get());
    EXPECT_FALSE(state.id_token.get());
    EXPECT_FALSE(std::filesystem::exists(home.file("auth_refresh_token")));
}

TEST_F(Refresh, NewSignInWhileARefreshOfTheOldSessionIsAboutToSendItsRequestStays) {
    LoopbackServer server([](const RecordedRequest&) { return answer(400, "INVALID_REFRESH_TOKEN"); });
    endpoint(server);
    signed_in("old", "old");
    Gate before_request;
    session_seams().before_refresh_request = [&] { before_request.pass(); };
    auto pending = std::async(std::launch::async, [&] { return error_of([&] { valid_id_token(state); }); });
    before_request.wait_reached();
    // The session changes while the refresh stands at the gate, so the rejection it then receives
    // must be matched against the session it began with and not the one now stored.
    store_session(state, "new", "n.e.w");
    before_request.open();
    EXPECT_EQ(pending.get(), "NOT_SIGNED_IN");
    EXPECT_EQ(state.refresh_token.get(), "new");
    EXPECT_EQ(slurp(home.file("auth_refresh_token")), "new");
    EXPECT_EQ(valid_id_token(state), "n.e.w");
}

// A slow disk: the sign-out has begun (its files not yet removed) when a refresh starts.
TEST_F(Refresh, RefreshStartingDuringASlowSignOutSendsNothingAndBringsNothingBack) {
    LoopbackServer server([](const RecordedRequest&) { return answer(200, refreshed("ID-LATE", "rotated", "3600")); });
    endpoint(server);
    signed_in("r", "r");
    Gate disk;
    // Holds the sign-out just before it touches the files, at a point where it has the session
    // lock.
    session_seams().before_session_file_change = [&] { disk.pass(); };
    std::thread sign_out([&] { clear_session(state); });
    // Has to come before the refresh is started; otherwise the refresh could get the lock first
    // and send the old token.
    disk.wait_reached();
    RefreshOnAThread refresh(state);
    // Opening the gate earlier could let the sign-out finish before the refresh begins, and the
    // overlap would not be tested.
    refresh.wait_blocked();
    disk.open();
    sign_out.join();
    EXPECT_EQ(refresh.join(), "NOT_SIGNED_IN");
    // Once it gets the lock, the refresh finds no token to send. One that had picked up the token
    // before waiting would show up here as a request.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(state.refresh_token.get());
    EXPECT_FALSE(std::filesystem::exists(home.file("auth_refresh_token")));
}

// A slow disk: a new sign-in is being written when a refresh starts; the old token is rejected.
TEST_F(Refresh, RefreshStartingDuringASlowSignInUsesTheNewSession) {
    // Answers by the token it is sent, so a refresh that used the old one would end in an error
    // and not in ID-OF-NEW.
    LoopbackServer server([](const RecordedRequest& r) {
        if (r.body.find("refresh_token=old") != std::string::npos) return answer(400, "INVALID_REFRESH_TOKEN");
        return answer(200, refreshed("ID-OF-NEW", "new", "3600"));
    });
    endpoint(server);
    signed_in("old", "old");
    Gate disk;
    session_seams().before_session_file_change = [&] { disk.pass(); };
    std::thread sign_in([&] { store_session(state, "new", "n.e.w"); });
    disk.wait_reached();
    RefreshOnAThread refresh(state);
    refresh.wait_blocked();
    disk.open();
    sign_in.join();
    // The expected token is the server's, not the "n.e.w" that the sign-in brought: the blocked
    // call goes on with its refresh, using the refresh token of the new session.
    EXPECT_EQ(refresh.join(), "ID-OF-NEW");
    for (const auto& r : server.requests()) EXPECT_EQ(r.body, "grant_type=refresh_token&refresh_token=new");
    EXPECT_EQ(state.refresh_token.get(), "new");
    EXPECT_EQ(slurp(home.file("auth_refresh_token")), "new");
}
