// Whole analyses against loopback servers that replay providers' answers byte for byte
// (tests/data/transcripts): failures reported inside a success status, and streams framed with
// other line endings than "\n".
#include <gtest/gtest.h>

#include "analysis/analysis.hpp"
#include "auth/session.hpp"
#include "support/analysis_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

std::string transcript(const std::string& name) {
    return slurp(std::filesystem::path(VISTREL_TEST_DATA) / "transcripts" / name);
}

// The status stays at the default of ScriptedReply, since what these tests look at is a failure or
// a refusal told in the body alone. `piece` sets where the body is cut: at 7 or 1 bytes the cuts
// fall inside field names, JSON text and line endings, so the decoder has to carry unfinished
// input over from one chunk to the next.
ScriptedReply replay(const std::string& body, std::size_t piece, const char* type = "text/event-stream") {
    ScriptedReply r;
    r.content_type = type;
    r.chunks = split_every(body, piece);
    return r;
}

// Chunkings of every replay: whole, in small pieces, byte by byte.
constexpr std::size_t kPieces[] = {1 << 20, 7, 1};

}  // namespace

class Transcripts : public ::testing::Test, public AnalysisHarness {
protected:
    // Gives the identity token ten minutes to run. valid_id_token hands out a cached token until
    // its expiry, so the test needs no token endpoint besides the backend.
    void sign_in(const std::string& backend) {
        setting("backend_url", backend);
        h.state.refresh_token.set("refresh");
        h.state.id_token.set(IdToken{"id", unix_now() + 600});
    }
};

// Text that arrived before the error is not taken back: the listener gets the deltas, then one
// error event and no done event. The same message has to reach the outcome, the event and the last
// log line.
TEST_F(Transcripts, ErrorInsideASuccessfulStreamEndsTheAnalysisAsAFailure) {
    struct Case {
        const char* file;
        const char* url_file;
        // A pointer to member picks the key slot, so one loop body can set and clear the key of
        // either provider.
        Slot<std::optional<std::string>> AppState::*slot;
        std::vector<Json> deltas;
        std::string message;
    };
    // The empty first delta of the OpenAI case is expected as an event of its own: an empty piece
    // of text is passed on, not dropped.
    const Case cases[] = {
        {"anthropic_overloaded.txt",
         "anthropic_url",
         &AppState::api_key,
         {event_delta("This window shows"), event_delta(" a build log")},
         "API error (stream): overloaded_error: Overloaded"},
        {"openai_server_error.txt",
         "openai_url",
         &AppState::openai_key,
         {event_delta(""), event_delta("This window")},
         "API error (stream): server_error: The server had an error while processing your request. Sorry about that!"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : kPieces) {
            LoopbackServer server([&](const RecordedRequest&) { return replay(transcript(c.file), piece); });
            // Each round has a new server with its own address, so the setting is written again.
            // The key is taken out after the run, which leaves the next case with only its own
            // provider's key.
            setting(c.url_file, server.base_url());
            (h.state.*c.slot).set("key");
            // `this->` is needed: the new variable `run` already hides the method of that name
            // inside its own initialiser.
            auto run = this->run(analyze_args("Preview", ""));
            (h.state.*c.slot).set(std::nullopt);

            EXPECT_FALSE(run.outcome.ok) << c.file;
            EXPECT_EQ(run.outcome.error, c.message) << c.file;
            std::vector<Json> expected = c.deltas;  // what was shown stays, then the error closes it
            expected.push_back(event_error(c.message));
            EXPECT_EQ(run.events, expected) << c.file << " in pieces of " << piece;
            EXPECT_EQ(lines(run.err).back(), "[API] stream error: " + c.message);
        }
    }
}

TEST_F(Transcripts, ErrorEchoingTheKeyNamesNoKey) {
    // The server plays a provider that quotes the caller's key in its error text. substr(7) drops
    // "Bearer " (seven characters) from the header, so the bare key is echoed.
    LoopbackServer server([](const RecordedRequest& r) {
        return replay(sse({R"({"error":{"message":"Incorrect API key provided: )" +
                           r.header("authorization").substr(7) + R"(","type":"invalid_request_error"}})"}),
                      1 << 20);
    });
    setting("openai_url", server.base_url());
    h.state.openai_key.set("sk-secret-credential-77");
    auto run = this->run(analyze_args("Preview", ""));
    // The whole text is compared: the key gives way to the marker while the rest of the provider's
    // message stays readable.
    EXPECT_EQ(run.outcome.error, "API error (stream): invalid_request_error: Incorrect API key provided: [redacted]");
    EXPECT_EQ(run.events, std::vector<Json>{event_error(run.outcome.error)});
    EXPECT_EQ(run.err.find("sk-secret-credential-77"), std::string::npos);

    // Gemini gets its key in the query string, and here it comes back as part of the block reason.
    // That text ends up in the refusal message, so redaction has to cover this path as well as
    // stream errors.
    LoopbackServer gemini([](const RecordedRequest& r) {
        return replay(Json{{"promptFeedback", {{"blockReason", "KEY_" + r.query.at("key")}}}}.dump(), 1 << 20,
                      "application/json");
    });
    setting("gemini_url", gemini.base_url());
    // With the OpenAI key still set, the second analysis would not be certain to go to Gemini.
    h.state.openai_key.set(std::nullopt);
    h.state.gemini_key.set("AIza-secret-credential-78");
    run = this->run(analyze_args("Preview", ""));
    EXPECT_EQ(run.outcome.error, "Gemini blocked the request: KEY_[redacted]");
    EXPECT_EQ(run.events, std::vector<Json>{event_error(run.outcome.error)});
    // Looks for the tail of the key without its "AIza-" start, so a log line that lost only the
    // prefix would fail too.
    EXPECT_EQ(run.err.find("secret-credential-78"), std::string::npos);
}

// Cut byte by byte, the "\r" and "\n" of one line ending arrive in different chunks, and so do the
// two line breaks that end an event. The events must come out the same for all three chunkings.
TEST_F(Transcripts, CrlfFramedStreamWithCommentLines) {
    for (std::size_t piece : kPieces) {
        LoopbackServer server(
            [&](const RecordedRequest&) { return replay(transcript("openai_compatible_crlf.txt"), piece); });
        setting("aiand_url", server.base_url());
        h.state.aiand_key.set("key");
        auto run = this->run(analyze_args("Preview", ""));
        ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
        EXPECT_EQ(run.events,
                  (std::vector<Json>{event_delta(""), event_delta("A terminal"), event_delta(" running make."),
                                     event_done("A terminal running make.")}))
            << "pieces of " << piece;
        // The count includes the empty delta, hence 3; the characters are 0 + 10 + 14 = 24.
        EXPECT_EQ(lines_without_times(run.err).back(), "[API] stream complete: 3 deltas, 24 chars, total Nms");
    }
}

TEST_F(Transcripts, CrlfFramedHostedStream) {
    for (std::size_t piece : kPieces) {
        LoopbackServer server([&](const RecordedRequest&) { return replay(transcript("hosted_crlf.txt"), piece); });
        // No provider key is set in this test, so the signed-in session is what leads the analysis
        // to the hosted backend.
        sign_in(server.base_url());
        auto run = this->run(analyze_args("Preview", ""));
        ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
        EXPECT_EQ(run.events,
                  (std::vector<Json>{event_delta("A terminal"), event_delta(" running make."),
                                     event_done("A terminal running make.")}))
            << "pieces of " << piece;
    }
}

// A blocked prompt and a withheld answer are failures that carry the provider's reason. An answer
// with no candidates and no reason is a success with empty text.
TEST_F(Transcripts, GeminiRefusalsFailNamingTheirReason) {
    struct Case {
        const char* file;
        std::optional<std::string> message;  // nothing: an empty successful answer
    };
    const Case cases[] = {
        {"gemini_prompt_blocked.json", "Gemini blocked the request: SAFETY"},
        {"gemini_answer_withheld.json", "Gemini blocked the answer: RECITATION"},
        {"gemini_no_candidates.json", std::nullopt},
    };
    for (const auto& c : cases) {
        LoopbackServer server(
            [&](const RecordedRequest&) { return replay(transcript(c.file), 1 << 20, "application/json"); });
        setting("gemini_url", server.base_url());
        h.state.gemini_key.set("key");
        auto run = this->run(analyze_args("Preview", ""));
        if (c.message) {
            EXPECT_EQ(run.outcome.error, *c.message) << c.file;
            EXPECT_EQ(run.events, std::vector<Json>{event_error(*c.message)}) << c.file;
            EXPECT_EQ(lines(run.err).back(), "[API] gemini refused: " + *c.message);
        } else {
            EXPECT_TRUE(run.outcome.ok) << run.outcome.error;
            // Even an empty answer yields one delta and a done event, so a listener sees the same
            // sequence as for an answer with text.
            EXPECT_EQ(run.events, (std::vector<Json>{event_delta(""), event_done("")})) << c.file;
        }
    }
}
