// Every way an analysis can end, as the page sees it: error event (or none) and command result.
#include <gtest/gtest.h>

#include "analysis/analysis.hpp"
#include "auth/session.hpp"
#include "support/analysis_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

// Builds one scripted answer. With cut_off set, the tests expect the client to see a body that
// broke off after the last chunk, not one that ended.
ScriptedReply reply(int code, std::vector<std::string> chunks, bool cut_off = false) {
    ScriptedReply r;
    r.status = code;
    r.chunks = std::move(chunks);
    r.cut_off = cut_off;
    return r;
}

// A provider's text delta as it travels in the stream; the page must receive just its text, "par".
const std::string kDelta = R"({"type":"content_block_delta","delta":{"text":"par"}})";

}  // namespace

// Each test fills h.state and the URL settings, runs one analysis and compares its error, its
// events and often its log. The filled credential slot decides which service is asked, so a test
// with several cases clears the slot between runs.
class Failures : public ::testing::Test, public AnalysisHarness {
protected:
    // The id token is good for another 600 seconds, so the run can use it without a refresh, which
    // has no web API key here and would fail as in IdTokenNotObtainable.
    void sign_in(const std::string& backend) {
        setting("backend_url", backend);
        h.state.refresh_token.set("refresh");
        h.state.id_token.set(IdToken{"id", unix_now() + 600});
    }
};

// The server and key are in place so that the refusal can come only from the privacy check, and so
// that a request slipping out would be recorded.
TEST_F(Failures, PrivacyListRefusesWithoutNetwork) {
    LoopbackServer server([](const RecordedRequest&) { return reply(200, {}); });
    setting("anthropic_url", server.base_url());
    h.state.api_key.set("k");
    auto run = this->run(analyze_args("1Password 7", "Vault"));
    EXPECT_EQ(run.outcome.error, "PRIVACY_BLOCKED");
    EXPECT_EQ(run.events, std::vector<Json>{event_error("PRIVACY_BLOCKED")});
    EXPECT_EQ(lines(run.err).back(), "[API] blocked: app matched privacy blacklist");
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(Failures, PrivacyListSeesThroughARenamingDesktopEntry) {
    LoopbackServer server([](const RecordedRequest&) { return reply(200, {}); });
    setting("anthropic_url", server.base_url());
    h.state.api_key.set("k");
    // KeePassXC's window named "Notes" by a user's desktop entry: its class still names it.
    Json args = analyze_args("Notes", "Passwords");
    // The displayed name does not give the password manager away, so the check has to read this
    // list as well.
    args["request"]["app_names"] = Json::array({"keepassxc", "notes"});
    auto run = this->run(args);
    EXPECT_EQ(run.outcome.error, "PRIVACY_BLOCKED");
    EXPECT_TRUE(server.requests().empty());
}

// The state holds neither a provider key nor a refresh token; the same text must reach the page as
// an event and as the command's result.
TEST_F(Failures, NoKeyConfigured) {
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_EQ(run.outcome.error, kNoKeyMessage);
    EXPECT_EQ(run.events, std::vector<Json>{event_error(kNoKeyMessage)});
}

TEST_F(Failures, IdTokenNotObtainable) {
    h.state.refresh_token.set("refresh");  // no cached id token and no web API key: the refresh cannot start
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_TRUE(run.outcome.error.starts_with("token refresh request failed: ")) << run.outcome.error;
    // The message has to name the missing setting, not just say that the refresh failed.
    EXPECT_NE(run.outcome.error.find("token_api_key"), std::string::npos);
    EXPECT_EQ(run.events, std::vector<Json>{event_error(run.outcome.error)});
}

TEST_F(Failures, SendFailures) {
    // The connection itself fails, so there is no HTTP status or body to report.
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
    // Hosted: an error event, then the same error.
    sign_in(closed);
    auto hosted = this->run(analyze_args("Preview", ""));
    EXPECT_TRUE(hosted.outcome.error.starts_with("Request failed: ")) << hosted.outcome.error;
    EXPECT_EQ(hosted.events, std::vector<Json>{event_error(hosted.outcome.error)});
    EXPECT_EQ(lines(hosted.err).size(), 2u);  // the hosted path logs no failure line
    // Being signed in takes precedence over own keys, so the refresh token must go before the
    // provider cases below.
    h.state.refresh_token.set(std::nullopt);

    // Own keys: no event, a log line per provider.
    struct Case {
        const char* url_file;
        // A pointer to the AppState member that holds this provider's key, letting one loop body
        // fill and clear a different slot on each pass.
        Slot<std::optional<std::string>> AppState::*slot;
        const char* id;
    };
    for (const Case c :
         {Case{"anthropic_url", &AppState::api_key, "claude"}, Case{"openai_url", &AppState::openai_key, "openai"},
          Case{"aiand_url", &AppState::aiand_key, "aiand"}, Case{"gemini_url", &AppState::gemini_key, "gemini"}}) {
        setting(c.url_file, closed);
        (h.state.*c.slot).set("key");
        // The slot is emptied right after the run, before the checks, so the next pass has only
        // its own provider's key.
        auto run = this->run(analyze_args("Preview", ""));
        (h.state.*c.slot).set(std::nullopt);
        EXPECT_TRUE(run.outcome.error.starts_with("Request failed: ")) << c.id << run.outcome.error;
        EXPECT_TRUE(run.events.empty()) << c.id;
        // "Request failed: " is 16 characters long; the log line carries what follows it, behind
        // its own prefix with the provider's id.
        EXPECT_EQ(lines(run.err).back(),
                  "[API] " + std::string(c.id) + " request failed: " + run.outcome.error.substr(16));
    }
}

TEST_F(Failures, HttpClientCannotBeBuilt) {
    h.state.api_key.set("k");
    // The harness's run is bypassed because the failing client factory has to be passed in through
    // the options.
    AnalysisOptions options;
    options.make_client = [](HttpClientOptions) { return Outcome<HttpClient>::fail("no handles left"); };
    CollectingChannel channel;
    AnalyzeRequest request{"AAAA", "Preview", "", std::nullopt, std::nullopt};
    ::testing::internal::CaptureStderr();
    // This failure leaves analyze as a CommandError; returning normally fails the test.
    try {
        analyze(h.state, request, channel, options);
        ADD_FAILURE() << "the analysis went on";
    } catch (const CommandError& e) {
        EXPECT_STREQ(e.what(), "failed to build http client: no handles left");
    }
    ::testing::internal::GetCapturedStderr();
    // The exception alone carries the error; the page gets no event.
    EXPECT_TRUE(channel.messages().empty());
}

TEST_F(Failures, NonSuccessStatuses) {
    struct Case {
        const char* url_file;  // nullptr: the hosted service
        Slot<std::optional<std::string>> AppState::*slot;
        int status;
        std::string body;
        std::string message;
        std::string log;  // the last log line, or "" for none beyond the first lines
    };
    // Own keys keep the status, reason phrase and body, so an empty body leaves the message ending
    // in ": " and still logs its prefix. The invalid byte FF becomes U+FFFD, the three bytes EF BF
    // BD. A 401 from the hosted service turns into NOT_SIGNED_IN and its body is dropped, while a
    // 401 for an own key is shown in full.
    const Case cases[] = {
        {"anthropic_url", &AppState::api_key, 401, R"({"error":"invalid x-api-key"})",
         R"(API error (401 Unauthorized): {"error":"invalid x-api-key"})",
         R"([API] error body: {"error":"invalid x-api-key"})"},
        {"openai_url", &AppState::openai_key, 429, "slow down", "API error (429 Too Many Requests): slow down",
         "[API] error body: slow down"},
        {"aiand_url", &AppState::aiand_key, 503, "", "API error (503 Service Unavailable): ", "[API] error body: "},
        {"gemini_url", &AppState::gemini_key, 400, "bad \xFF", "Gemini API error (400 Bad Request): bad \xEF\xBF\xBD",
         "[API] gemini error: bad \xEF\xBF\xBD"},
        {nullptr, nullptr, 401, "expired", "NOT_SIGNED_IN", ""},
        {nullptr, nullptr, 500, "boom", "API error (500 Internal Server Error): boom", ""},
    };
    for (const auto& c : cases) {
        LoopbackServer server([&](const RecordedRequest&) { return reply(c.status, {c.body}); });
        if (c.url_file) {
            setting(c.url_file, server.base_url());
            (h.state.*c.slot).set("test-credential-42");
        } else {
            sign_in(server.base_url());
        }
        auto run = this->run(analyze_args("Preview", ""));
        if (c.url_file) (h.state.*c.slot).set(std::nullopt);
        // Cleared on every pass, since a leftover sign-in would send a later own-key case to the
        // hosted service.
        h.state.refresh_token.set(std::nullopt);
        EXPECT_EQ(run.outcome.error, c.message);
        EXPECT_EQ(run.events, std::vector<Json>{event_error(c.message)});
        if (!c.log.empty())
            EXPECT_EQ(lines(run.err).back(), c.log);
        else
            EXPECT_EQ(lines(run.err).size(), 2u) << run.err;
    }
}

TEST_F(Failures, GeminiBodyNotJson) {
    // The chunks join to {"candidates": [oops, so the status is a success and only parsing the
    // complete body can fail.
    LoopbackServer server([](const RecordedRequest&) { return reply(200, {"{\"candidates\": [", "oops"}); });
    setting("gemini_url", server.base_url());
    h.state.gemini_key.set("key");
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_TRUE(run.outcome.error.starts_with("Failed to parse Gemini response: ")) << run.outcome.error;
    EXPECT_TRUE(run.events.empty());
}

TEST_F(Failures, GeminiBodyBrokenOff) {
    // Unlike the streaming providers in StreamBrokenOff, a Gemini body cut short is expected to
    // surface as a parse failure, not as a "Stream error: ".
    LoopbackServer server([](const RecordedRequest&) { return reply(200, {"{\"candidates\": ["}, true); });
    setting("gemini_url", server.base_url());
    h.state.gemini_key.set("key");
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_TRUE(run.outcome.error.starts_with("Failed to parse Gemini response: ")) << run.outcome.error;
    EXPECT_TRUE(run.events.empty());
}

TEST_F(Failures, StreamBrokenOff) {
    LoopbackServer server([](const RecordedRequest&) {
        // One complete event, then half of another: the first must still be delivered and the
        // unfinished one must produce nothing.
        return reply(200, {sse({kDelta}), "data: {\"type\":\"content_"}, true);
    });
    // Own keys: the delta stands, no error event, a log line.
    setting("anthropic_url", server.base_url());
    h.state.api_key.set("key");
    auto own = this->run(analyze_args("Preview", ""));
    EXPECT_TRUE(own.outcome.error.starts_with("Stream error: ")) << own.outcome.error;
    EXPECT_EQ(own.events, std::vector<Json>{event_delta("par")});
    // "Stream error: " is 14 characters long, and the log repeats only the part after it.
    EXPECT_EQ(lines(own.err).back(), "[API] stream chunk error: " + own.outcome.error.substr(14));

    // Hosted: the same, without a log line.
    LoopbackServer hosted([](const RecordedRequest&) {
        return reply(200, {sse({R"({"type":"delta","text":"par"})"}), "data: {"}, true);
    });
    // The Anthropic key is still set, so this run also depends on the sign-in winning over it; the
    // own-key path would add its log line and break the count below.
    sign_in(hosted.base_url());
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_TRUE(run.outcome.error.starts_with("Stream error: ")) << run.outcome.error;
    EXPECT_EQ(run.events, std::vector<Json>{event_delta("par")});
    EXPECT_EQ(lines(run.err).size(), 2u);
}

TEST_F(Failures, HostedStreamErrorEvent) {
    // The error event ends the stream although the status is 200: the delta after it must not
    // reach the page, and its message is passed on without a prefix.
    LoopbackServer server([](const RecordedRequest&) {
        return reply(200,
                     {sse({R"({"type":"delta","text":"a"})", R"({"type":"error","message":"Quota exceeded"})",
                           R"({"type":"delta","text":"never"})"})});
    });
    sign_in(server.base_url());
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_EQ(run.outcome.error, "Quota exceeded");
    EXPECT_EQ(run.events, (std::vector<Json>{event_delta("a"), event_error("Quota exceeded")}));
}

TEST_F(Failures, HostedStreamWithoutClosingEventEndsWithDone) {
    LoopbackServer server([](const RecordedRequest&) {
        // Sent one byte at a time, so each event has to be put together across chunks. With no
        // closing event from the service, the done event is made at the end of the body from the
        // deltas, "a" and "b" giving "ab".
        return reply(200, split_every(sse({R"({"type":"delta","text":"a"})", R"({"type":"delta","text":"b"})"}), 1));
    });
    sign_in(server.base_url());
    auto run = this->run(analyze_args("Preview", ""));
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(run.events, (std::vector<Json>{event_delta("a"), event_delta("b"), event_done("ab")}));
}

TEST_F(Failures, PoisonedStateLock) {
    try {
        // An exception leaving update marks this slot's lock as poisoned, and the analysis that
        // follows must report that as an ordinary error result, with no event.
        h.state.debug_mode.update([](bool&) -> int { throw std::runtime_error("a task failed"); });
    } catch (const std::runtime_error&) {}
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_EQ(run.outcome.error, "poisoned lock: another task failed inside");
    EXPECT_TRUE(run.events.empty());
}
