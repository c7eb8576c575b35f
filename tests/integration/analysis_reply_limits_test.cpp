// A server that never stops talking cannot make the analysis keep what it sends: an event that
// never ends, a Gemini body or an error body past its limit ends the analysis (or is cut) at once.
#include <gtest/gtest.h>

#include "analysis/analysis.hpp"
#include "analysis/stream_decoding.hpp"
#include "auth/session.hpp"
#include "support/analysis_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

ScriptedReply reply(int code, std::vector<std::string> chunks) {
    ScriptedReply r;
    r.status = code;
    r.chunks = std::move(chunks);
    return r;
}

// `head`, then `total` bytes of `fill` in pieces of 256 KiB.
std::vector<std::string> endless(const std::string& head, std::size_t total, char fill = 'a') {
    std::vector<std::string> chunks{head};
    for (std::size_t sent = 0; sent < total; sent += 256u << 10) chunks.emplace_back(256u << 10, fill);
    return chunks;
}

constexpr std::size_t kFar = 24u << 20;  // far past every limit

}  // namespace

class ReplyLimits : public ::testing::Test, public AnalysisHarness {};

TEST_F(ReplyLimits, AnEventWithoutEndFailsTheOwnKeyStream) {
    const std::string delta = R"(data: {"type":"content_block_delta","delta":{"text":"par"}})"
                              "\n\n";
    LoopbackServer server([&](const RecordedRequest&) { return reply(200, endless(delta + "data: ", kFar)); });
    setting("anthropic_url", server.base_url());
    h.state.api_key.set("key");
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_EQ(run.outcome.error, kEventTooLarge);
    EXPECT_EQ(run.events, (std::vector<Json>{event_delta("par"), event_error(kEventTooLarge)}));
    EXPECT_EQ(lines(run.err).back(), std::string("[API] stream error: ") + kEventTooLarge);
}

TEST_F(ReplyLimits, AnEventWithoutEndFailsTheHostedStream) {
    LoopbackServer server([&](const RecordedRequest&) {
        return reply(200, endless("data: {\"type\":\"delta\",\"text\":\"a\"}\n\ndata: ", kFar));
    });
    setting("backend_url", server.base_url());
    h.state.refresh_token.set("refresh");
    h.state.id_token.set(IdToken{"id", unix_now() + 600});
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_EQ(run.outcome.error, kEventTooLarge);
    EXPECT_EQ(run.events, std::vector<Json>{event_delta("a")});
}

TEST_F(ReplyLimits, AGeminiBodyPastItsLimitFails) {
    LoopbackServer server([&](const RecordedRequest&) { return reply(200, endless("{\"candidates\": [", kFar, ' ')); });
    setting("gemini_url", server.base_url());
    h.state.gemini_key.set("key");
    auto run = this->run(analyze_args("Preview", ""));
    EXPECT_EQ(run.outcome.error, "Failed to parse Gemini response: the response is larger than 8 MB");
    EXPECT_TRUE(run.events.empty());
}

// An error body is shown to the user: its first 64 KiB say what went wrong.
TEST_F(ReplyLimits, AnErrorBodyIsCut) {
    struct Case {
        const char* url_file;
        Slot<std::optional<std::string>> AppState::*slot;
        std::string prefix;
    } cases[] = {
        {"anthropic_url", &AppState::api_key, "API error (500 Internal Server Error): "},
        {"gemini_url", &AppState::gemini_key, "Gemini API error (500 Internal Server Error): "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url_file);
        LoopbackServer server([&](const RecordedRequest&) { return reply(500, endless("overloaded ", kFar)); });
        setting(c.url_file, server.base_url());
        (h.state.*c.slot).set("key");
        auto run = this->run(analyze_args("Preview", ""));
        (h.state.*c.slot).set(std::nullopt);
        ASSERT_TRUE(run.outcome.error.starts_with(c.prefix + "overloaded aaa")) << run.outcome.error.substr(0, 80);
        EXPECT_EQ(run.outcome.error.size(), c.prefix.size() + (64u << 10));
    }
}
