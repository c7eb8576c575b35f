#include <gtest/gtest.h>

#include "analysis/stream_decoding.hpp"

using namespace vistrel;

namespace {

std::string sse(std::initializer_list<std::string> payloads) {
    std::string out;
    for (const auto& p : payloads) out += "data: " + p + "\n\n";
    return out;
}

// Splits `bytes` at every offset in `cuts` (ascending).
std::vector<std::string> cut(const std::string& bytes, std::vector<std::size_t> cuts) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at : cuts) {
        out.push_back(bytes.substr(from, at - from));
        from = at;
    }
    out.push_back(bytes.substr(from));
    return out;
}

std::vector<std::string> one_byte_each(const std::string& bytes) {
    std::vector<std::string> out;
    for (char c : bytes) out.emplace_back(1, c);
    return out;
}

struct OwnKeyRun {
    std::vector<StreamEvent> events;
    std::string log;
};

OwnKeyRun run_own_key(const std::vector<std::string>& chunks) {
    OwnKeyRun run;
    ::testing::internal::CaptureStderr();
    OwnKeyStreamDecoder decoder([&](const StreamEvent& e) { run.events.push_back(e); });
    for (const auto& c : chunks) decoder.feed(c);
    decoder.finish(7);
    run.log = ::testing::internal::GetCapturedStderr();
    return run;
}

std::string decode_utf8(const std::vector<std::string>& chunks) {
    Utf8StreamDecoder decoder;
    std::string out;
    for (const auto& c : chunks) decoder.decode(c, out);
    return out;
}

const std::string kAnthropic =
    "event: message_start\n"
    "data: {\"type\":\"message_start\",\"message\":{\"id\":\"msg_1\",\"model\":\"claude-opus-4-8\"}}\n\n"
    "event: content_block_start\n"
    "data: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}\n\n"
    "event: ping\ndata: {\"type\": \"ping\"}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hel\"}}\n\n"
    "event: content_block_delta\r\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"lo\"}}\r\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"!\"}}\n\n"
    "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
    "event: message_delta\n"
    "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":3}}\n\n"
    "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";

}  // namespace

TEST(Utf8Stream, DecodesAcrossChunksAndReplacesInvalidSequences) {
    struct Case {
        std::vector<std::string> chunks;
        std::string expected;
    };
    const std::string ja = "\xE6\x97\xA5";  // 日
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {{"ab", "c"}, "abc"},
        {{"\xE6", "\x97\xA5"}, ja},
        {{"\xE6\x97", "\xA5x"}, ja + "x"},
        {{"\xE6", "\x97", "\xA5"}, ja},
        {{"\xF0\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},
        {{"\xFF"}, fffd},
        {{"a\xC0\xAF" "b"}, "a" + fffd + fffd + "b"},          // overlong: two bad bytes
        {{"\xE6\x97" "A"}, fffd + "A"},                         // truncated: one maximal subpart
        {{"\xE6", "A"}, fffd + "A"},                            // truncated across chunks
        {{"\xED\xA0\x80"}, fffd + fffd + fffd},                 // a surrogate
        {{"\xF4\x90\x80\x80"}, fffd + fffd + fffd + fffd},      // beyond U+10FFFF
        {{"\xE6\x97", "\xE6\x97\xA5"}, fffd + ja},              // restart inside held bytes
        {{"\xF0\x9F\x98", "\xF0", "\x9F\x98\x80"}, fffd + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8(c.chunks), c.expected);
}

TEST(BlockPayload, TakesTheFirstDataLineTrimmed) {
    struct Case {
        const char* block;
        const char* payload;
    };
    const Case cases[] = {
        {"data: {\"a\":1}", "{\"a\":1}"},
        {"event: x\ndata: first\ndata: second", "first"},
        {"data:nospace\ndata: yes", "yes"},
        {"data:   padded \t\r", "padded"},
        {"data: \xC2\xA0 nbsp \xE3\x80\x80", "nbsp"},
        {": comment\nid: 4", ""},
        {" data: indented", ""},
        {"data: ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(block_payload(c.block), c.payload) << c.block;
}

TEST(OwnKeyStream, AnthropicStreamGivesDeltasDoneAndLogLines) {
    auto run = run_own_key({kAnthropic});
    ASSERT_EQ(run.events.size(), 4u);
    EXPECT_EQ(run.events[0], StreamEvent::delta("Hel"));
    EXPECT_EQ(run.events[1], StreamEvent::delta("lo"));
    EXPECT_EQ(run.events[2], StreamEvent::delta("!"));
    EXPECT_EQ(run.events[3], StreamEvent::done("Hello!"));
    EXPECT_EQ(run.log,
              "[API] stream started: model=claude-opus-4-8\n"
              "[API] stop_reason=end_turn output_tokens=3\n"
              "[API] stream complete: 3 deltas, 6 chars, total 7ms\n");
}

TEST(OwnKeyStream, AnyChunkingGivesTheSameEvents) {
    const auto whole = run_own_key({kAnthropic});
    const std::size_t first_delta = kAnthropic.find("Hel");
    const std::vector<std::vector<std::string>> chunkings = {
        one_byte_each(kAnthropic),
        cut(kAnthropic, {first_delta - 30, first_delta + 2, first_delta + 40}),  // one event over three chunks
        cut(kAnthropic, {kAnthropic.find("\n\n") + 1}),                           // blank line split
    };
    for (const auto& chunks : chunkings) {
        auto run = run_own_key(chunks);
        EXPECT_EQ(run.events, whole.events);
        EXPECT_EQ(run.log, whole.log);
    }
}

TEST(OwnKeyStream, MultiByteCharacterSplitInsideADelta) {
    const std::string body = sse({R"({"choices":[{"delta":{"content":"日本"}}]})"});
    const std::size_t at = body.find("日") + 1;  // between the first and second byte
    for (const auto& chunks : {cut(body, {at}), cut(body, {at, at + 1, at + 4}), one_byte_each(body)}) {
        auto run = run_own_key(chunks);
        ASSERT_EQ(run.events.size(), 2u);
        EXPECT_EQ(run.events[0], StreamEvent::delta("日本"));
        EXPECT_EQ(run.events[1], StreamEvent::done("日本"));
    }
}

TEST(OwnKeyStream, OpenAiChunksAndTheDoneMarker) {
    const std::string body = sse({R"({"id":"c1","choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})",
                                  R"({"id":"c1","choices":[{"index":0,"delta":{"content":"Hi"}}]})",
                                  R"({"id":"c1","choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
                                  R"({"id":"c1","choices":[]})", "[DONE]"});
    auto run = run_own_key({body});
    ASSERT_EQ(run.events.size(), 3u);
    EXPECT_EQ(run.events[0], StreamEvent::delta(""));  // an empty delta counts
    EXPECT_EQ(run.events[1], StreamEvent::delta("Hi"));
    EXPECT_EQ(run.events[2], StreamEvent::done("Hi"));
    EXPECT_NE(run.log.find("2 deltas, 2 chars"), std::string::npos);
}

TEST(OwnKeyStream, MalformedInputIsSkippedNeverFatal) {
    const std::string delta = R"({"type":"content_block_delta","delta":{"text":"ok"}})";
    std::string body = "garbage line\nmore garbage\n\n";
    body += "data: {not json\n\n";
    body += "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"x\"}} trailing\n\n";
    body += "data: [1,2,3]\n\n";
    body += "data: \"just a string\"\n\n";
    body += "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":5}}\n\n";
    body += "data: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n";
    body += "data: {\"error\":{\"message\":\"bad\"}}\n\n";
    body += "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"x\"},\"usage\":{\"output_tokens\":-1}}\n\n";
    body += "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"x\"},\"usage\":{\"output_tokens\":2.0}}\n\n";
    body += "data:" + delta + "\n\n";       // no space after the colon: not a data line
    body += "data: \xFF" + delta + "\n\n";  // invalid UTF-8 makes it invalid JSON
    body += "data: " + delta + "\n\n";
    body += "data: {\"big\": 123456789012345678901234567890, \"type\":\"content_block_delta\",\"delta\":{\"text\":\"!\"}}\n\n";
    body += "data: " + delta;  // cut mid-event: lost
    auto run = run_own_key({body});
    ASSERT_EQ(run.events.size(), 3u);
    EXPECT_EQ(run.events[0], StreamEvent::delta("ok"));
    EXPECT_EQ(run.events[1], StreamEvent::delta("!"));
    EXPECT_EQ(run.events[2], StreamEvent::done("ok!"));
    EXPECT_EQ(run.log, "[API] stream complete: 2 deltas, 3 chars, total 7ms\n");
}

TEST(OwnKeyStream, TenMegabyteEventInSmallChunks) {
    const std::string text(10 * 1024 * 1024, 'a');
    const std::string body = sse({R"({"type":"content_block_delta","delta":{"text":")" + text + "\"}}"});
    std::vector<std::string> chunks;
    for (std::size_t i = 0; i < body.size(); i += 16 * 1024) chunks.push_back(body.substr(i, 16 * 1024));
    auto run = run_own_key(chunks);
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0].text.size(), text.size());
    EXPECT_EQ(run.events[1].text.size(), text.size());
}

TEST(OwnKeyStream, DeltaIsSentWhenItsBlockCompletes) {
    std::vector<StreamEvent> events;
    OwnKeyStreamDecoder decoder([&](const StreamEvent& e) { events.push_back(e); });
    decoder.feed("data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n");
    EXPECT_TRUE(events.empty());
    decoder.feed("\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], StreamEvent::delta("A"));
}

TEST(HostedStream, DecodesItsEventShapes) {
    struct Case {
        std::string body;
        std::vector<StreamEvent> events;
        std::optional<std::string> error;
        bool stops;  // a closing event stops the reading
    };
    const Case cases[] = {
        {sse({R"({"type":"delta","text":"a"})", R"({"type":"delta","text":"b"})", R"({"type":"done"})"}),
         {StreamEvent::delta("a"), StreamEvent::delta("b"), StreamEvent::done("ab")}, std::nullopt, true},
        {sse({R"({"type":"delta","text":"a"})", R"({"type":"done","full_text":"Full"})",
              R"({"type":"delta","text":"late"})"}),
         {StreamEvent::delta("a"), StreamEvent::done("Full")}, std::nullopt, true},
        {sse({R"({"type":"error"})"}), {StreamEvent::error("Unknown error")}, "Unknown error", true},
        {sse({R"({"type":"delta","text":"a"})", R"({"type":"error","message":"quota"})"}),
         {StreamEvent::delta("a"), StreamEvent::error("quota")}, "quota", true},
        {sse({R"({"type":"delta","text":7})", R"({"type":"ping"})", "nonsense", R"({"type":"delta","text":"z"})"}),
         {StreamEvent::delta("z"), StreamEvent::done("z")}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        for (const auto& chunks : {std::vector<std::string>{c.body}, one_byte_each(c.body)}) {
            std::vector<StreamEvent> events;
            HostedStreamDecoder decoder([&](const StreamEvent& e) { events.push_back(e); });
            bool stopped = false;
            for (const auto& chunk : chunks)
                if (!decoder.feed(chunk)) {
                    stopped = true;
                    break;
                }
            if (!stopped) decoder.finish();
            EXPECT_EQ(stopped, c.stops) << c.body;
            EXPECT_EQ(events, c.events) << c.body;
            EXPECT_EQ(decoder.error(), c.error) << c.body;
        }
    }
}

TEST(GeminiBody, TakesTheFirstPartOfTheFirstCandidate) {
    struct Case {
        const char* body;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {R"({"candidates":[{"content":{"parts":[{"text":"one"},{"text":"two"}]}},{"content":{"parts":[{"text":"x"}]}}]})",
         "one"},
        {R"({"candidates":[]})", ""},
        {R"({})", ""},
        {R"({"candidates":[{"content":{"parts":[{"inline_data":{}}]}}]})", ""},
        {R"({"candidates":[{"content":{"parts":[{"text":42}]}}]})", ""},
        {R"([1])", ""},
        {R"({"candidates":)", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(gemini_answer_text(c.body, &error), c.text) << c.body;
        EXPECT_EQ(error.empty(), c.text.has_value()) << c.body;
    }
}
