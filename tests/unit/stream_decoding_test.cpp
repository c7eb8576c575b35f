/*
 * Feeds server-sent event text to the stream decoders in chosen chunks and compares the events,
 * log lines and errors that come out. Most stream cases run twice, as one chunk and as single
 * bytes, because where the network splits the bytes must not change the result. The own-key tests
 * mostly go through one helper, which feeds until the decoder declines more, then finishes it and
 * gathers what it produced. The hosted decoder is driven by its own loop, since its closing events
 * end the stream from within. The Gemini tests need no chunks: they parse a complete response body
 * in one call.
 */
#include <gtest/gtest.h>

#include "analysis/stream_decoding.hpp"

using namespace vistrel;

namespace {

// Each payload becomes a block of one data line closed by a blank line. A payload must hold no
// line break, or its second line would no longer belong to the data field.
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
        // Offsets count from the start of `bytes`, not from the previous cut: "abcdef" with cuts
        // {2, 3} gives "ab", "c", "def". With a descending pair the unsigned `at - from` would
        // wrap, and the piece would run to the end.
        out.push_back(bytes.substr(from, at - from));
        from = at;
    }
    out.push_back(bytes.substr(from));
    return out;
}

// The harshest chunking: it separates CR from LF, and the bytes of a multi-byte character from
// each other. An empty string gives no chunks at all, so nothing would be fed.
std::vector<std::string> one_byte_each(const std::string& bytes) {
    std::vector<std::string> out;
    for (char c : bytes) out.emplace_back(1, c);
    return out;
}

struct OwnKeyRun {
    std::vector<StreamEvent> events;
    std::string log;
    std::optional<std::string> error;
    // Includes the chunk at which the decoder stopped, as it is counted before it is fed.
    std::size_t chunks_read = 0;
};

// Runs one decoder from first chunk to finish. `finish` is called even after `feed` has returned
// false, so a failed stream is also checked for not gaining a done event at the end.
OwnKeyRun run_own_key(const std::vector<std::string>& chunks) {
    OwnKeyRun run;
    ::testing::internal::CaptureStderr();
    OwnKeyStreamDecoder decoder([&](const StreamEvent& e) { run.events.push_back(e); });
    for (const auto& c : chunks) {
        ++run.chunks_read;
        if (!decoder.feed(c)) break;
    }
    // A fixed duration in place of a measured one: it comes back in the log as "total 7ms", which
    // lets tests compare the log text exactly.
    decoder.finish(7);
    // Taken after `finish`, since the completion line holds the duration and so cannot be written
    // earlier.
    run.log = ::testing::internal::GetCapturedStderr();
    run.error = decoder.error();
    return run;
}

// `body` with every "\n" written as `line_end`.
std::string with_line_ends(const std::string& body, const std::string& line_end) {
    // Only "\n" is replaced; a "\r" already in `body` stays. Text that holds "\r\n" therefore
    // becomes "\r\r\n" when `line_end` is "\r\n", which reads as two line ends, a CR and then a
    // CRLF.
    std::string out;
    for (char c : body) {
        if (c == '\n')
            out += line_end;
        else
            out += c;
    }
    return out;
}

// A complete answer of three text deltas, "Hel", "lo" and "!". The block for "lo" uses CRLF inside
// an otherwise LF stream and closes with "\r\n\n", so even the plain run covers mixed line ends.
// The ping and the block start and stop events must yield no delta.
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

TEST(BlockPayload, JoinsItsDataFieldsTrimmed) {
    struct Case {
        const char* block;
        const char* payload;
    };
    // The name must be exactly `data` at the start of the line, so an indented name, a space
    // before the colon or a longer name gives nothing. A bare `data` line counts as an empty
    // value, hence the empty line between "a" and "b". Trimming covers Unicode spaces as well: C2
    // A0 is the no-break space and E3 80 80 the ideographic space.
    const Case cases[] = {
        {"data: {\"a\":1}", "{\"a\":1}"},
        {"data:{\"a\":1}", "{\"a\":1}"},
        {"event: x\ndata: first\ndata: second", "first\nsecond"},
        {"data:nospace\ndata: yes", "nospace\nyes"},
        {"data:   padded \t\r", "padded"},
        {"event: x\r\ndata: crlf\r\ndata: second", "crlf\nsecond"},
        {"event: x\rdata: cr\rdata: second", "cr\nsecond"},
        {"data: a\ndata\ndata: b", "a\n\nb"},
        {": ping\rdata: after a comment", "after a comment"},
        {"data: \xC2\xA0 nbsp \xE3\x80\x80", "nbsp"},
        {": comment\nid: 4", ""},
        {" data: indented", ""},
        {"data : spaced name", ""},
        {"database: other field", ""},
        {"data: ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(block_payload(c.block), c.payload) << c.block;
}

// The forms that servers write besides "data: " and one line per event.
TEST(EventStreamFraming, EveryWriterStyleOfTheDataFieldGivesTheAnswer) {
    struct Case {
        const char* name;
        std::string body;
    };
    const std::string hi = R"({"choices":[{"delta":{"content":"Hi"}}]})";
    const std::string there = R"({"choices":[{"delta":{"content":" there"}}]})";
    const std::string bom = "\xEF\xBB\xBF";
    // JSON spread over data lines works because the lines are joined with "\n", which JSON allows
    // between tokens. The byte-order mark has to be dropped before the field name is compared, or
    // the first line would not be a data field and "Hi" would be lost.
    const Case cases[] = {
        {"no space after the colon", "data:" + hi + "\n\ndata:" + there + "\n\ndata:[DONE]\n\n"},
        {"JSON over several data lines",
         "data: {\"choices\":[\ndata:   {\"delta\":{\"content\":\"Hi\"}}\ndata: ]}\n\n"
         "event: chunk\r\ndata: {\r\ndata: \"choices\":[{\"delta\":{\"content\":\" there\"}}]\r\ndata: }\r\n\r\n"},
        {"a byte-order mark before the first event", bom + "data: " + hi + "\n\ndata: " + there + "\n\n"},
        {"a byte-order mark before a comment", bom + ": open\n\ndata:" + hi + "\n\ndata:" + there + "\n\n"},
    };
    // The two byte-order mark cases carry no [DONE] marker, yet the same done event is expected:
    // the end of input closes the answer with the text gathered so far.
    const auto expected =
        std::vector<StreamEvent>{StreamEvent::delta("Hi"), StreamEvent::delta(" there"), StreamEvent::done("Hi there")};
    for (const auto& c : cases)
        for (const auto& chunks : {std::vector<std::string>{c.body}, one_byte_each(c.body)})
            EXPECT_EQ(run_own_key(chunks).events, expected) << c.name;
}

TEST(EventStreamFraming, AByteOrderMarkCountsOnlyAtTheStart) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string body = "data: " + std::string(R"({"choices":[{"delta":{"content":"a"}}]})") + "\n\n" + bom +
        "data: " + R"({"choices":[{"delta":{"content":"b"}}]})" + "\n\n";
    // The second mark becomes part of the field name, so that line is not a data field. Its delta
    // "b" is missing from both the events and the joined text.
    EXPECT_EQ(run_own_key({body}).events, (std::vector<StreamEvent>{StreamEvent::delta("a"), StreamEvent::done("a")}));
}

TEST(OwnKeyStream, AnthropicStreamGivesDeltasDoneAndLogLines) {
    auto run = run_own_key({kAnthropic});
    ASSERT_EQ(run.events.size(), 4u);
    EXPECT_EQ(run.events[0], StreamEvent::delta("Hel"));
    EXPECT_EQ(run.events[1], StreamEvent::delta("lo"));
    EXPECT_EQ(run.events[2], StreamEvent::delta("!"));
    EXPECT_EQ(run.events[3], StreamEvent::done("Hello!"));
    // The 6 characters are the sum over the deltas, 3 + 2 + 1. The model comes from the
    // message_start event, the stop reason and token count from message_delta.
    EXPECT_EQ(run.log,
              "[API] stream started: model=claude-opus-4-8\n"
              "[API] stop_reason=end_turn output_tokens=3\n"
              "[API] stream complete: 3 deltas, 6 chars, total 7ms\n");
}

TEST(OwnKeyStream, AnyChunkingGivesTheSameEvents) {
    const auto whole = run_own_key({kAnthropic});
    // The cuts are relative to the text "Hel". 30 bytes before it is still inside that event's
    // JSON, 2 after it splits the text into "He" and "l", and 40 after it falls between `data` and
    // its colon in the next event.
    const std::size_t first_delta = kAnthropic.find("Hel");
    const std::vector<std::vector<std::string>> chunkings = {
        one_byte_each(kAnthropic),
        cut(kAnthropic, {first_delta - 30, first_delta + 2, first_delta + 40}),  // one event over three chunks
        cut(kAnthropic, {kAnthropic.find("\n\n") + 1}),  // blank line split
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
    // Each of the two characters takes three bytes in UTF-8. With `at` after the first byte, the
    // cuts {at, at + 1, at + 4} split the first character into three pieces and part the last byte
    // of the second from the rest. The decoder has to hold the bytes back until the event is
    // whole, or the JSON would contain broken UTF-8.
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
    // The empty first delta raises the delta count but adds no characters. The chunk with an empty
    // `delta` object and the one without choices count for nothing.
    EXPECT_NE(run.log.find("2 deltas, 2 chars"), std::string::npos);
}

TEST(OwnKeyStream, MalformedInputIsSkippedNeverFatal) {
    const std::string delta = R"({"type":"content_block_delta","delta":{"text":"ok"}})";
    std::string body = "garbage line\nmore garbage\n\n";
    body += "data: {not json\n\n";
    // The JSON object is sound by itself, but text after it makes the payload as a whole invalid,
    // so "x" must not appear.
    body += "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"x\"}} trailing\n\n";
    body += "data: [1,2,3]\n\n";
    body += "data: \"just a string\"\n\n";
    body += "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":5}}\n\n";
    // Here and in the next event the stop reason is a proper string and only the token count is
    // wrong, once negative and once a fraction. The exact log comparison below shows that such an
    // event writes no line.
    body += "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"x\"},\"usage\":{\"output_tokens\":-1}}\n\n";
    body +=
        "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"x\"},\"usage\":{\"output_tokens\":2.0}}\n\n";
    body += "data :" + delta + "\n\n";  // a space before the colon: another field
    body += "data: \xFF" + delta + "\n\n";  // invalid UTF-8 makes it invalid JSON
    body += "data: " + delta + "\n\n";
    // The number is far beyond 64 bits. It must neither make the JSON invalid nor cost the event
    // its delta "!".
    body +=
        "data: {\"big\": 123456789012345678901234567890, \"type\":\"content_block_delta\",\"delta\":{\"text\":\"!\"}}\n\n";
    // With no blank line after it, this block is not completed by `finish` either: "ok" arrives
    // once, and the total stays at 3 characters.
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
    // The body is slightly over 640 times 16 KiB, so it arrives in 641 chunks, the last one short.
    // The event ends only in that last chunk, so the decoder has to buffer everything before it.
    for (std::size_t i = 0; i < body.size(); i += 16 * 1024) chunks.push_back(body.substr(i, 16 * 1024));
    auto run = run_own_key(chunks);
    ASSERT_EQ(run.events.size(), 2u);
    // Comparing sizes keeps a failure message to two numbers instead of megabytes of text.
    EXPECT_EQ(run.events[0].text.size(), text.size());
    EXPECT_EQ(run.events[1].text.size(), text.size());
}

TEST(OwnKeyStream, DeltaIsSentWhenItsBlockCompletes) {
    std::vector<StreamEvent> events;
    OwnKeyStreamDecoder decoder([&](const StreamEvent& e) { events.push_back(e); });
    // One line end closes the data line but not the block, as another data line could still follow
    // and join the payload. The next feed brings the blank line, and the delta goes out from
    // `feed` itself, without waiting for `finish`.
    decoder.feed("data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n");
    EXPECT_TRUE(events.empty());
    decoder.feed("\n");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], StreamEvent::delta("A"));
}

TEST(EventStreamFraming, EveryLineEndingAndCommentLinesGiveTheSameEvents) {
    // More text follows the provider's message_stop event on purpose: "?" still counts, which
    // makes 4 deltas and 7 characters. So message_stop does not end the reading.
    const std::string body = ": ping\n\n" + kAnthropic + ": keep-alive comment\n\n" +
        sse({R"({"choices":[{"delta":{"content":"?"}}]})", "[DONE]"});
    const auto expected =
        std::vector<StreamEvent>{StreamEvent::delta("Hel"), StreamEvent::delta("lo"), StreamEvent::delta("!"),
                                 StreamEvent::delta("?"), StreamEvent::done("Hello!?")};
    for (const std::string line_end : {"\n", "\r\n", "\r"}) {
        const std::string framed = with_line_ends(body, line_end);
        // The first blank line follows ": ping", which is 6 bytes long, so the cut is at offset 7.
        // For a plain LF or CR this falls between the two line ends that form the blank line.
        const std::size_t mid_ending = framed.find(line_end + line_end) + 1;  // between "\r" and "\n" for CRLF
        for (const auto& chunks :
             {std::vector<std::string>{framed}, one_byte_each(framed), cut(framed, {mid_ending})}) {
            auto run = run_own_key(chunks);
            EXPECT_EQ(run.events, expected) << "line end " << Json(line_end).dump();
            EXPECT_NE(run.log.find("4 deltas, 7 chars"), std::string::npos) << run.log;
        }
    }
}

TEST(EventStreamFraming, MixedLineEndingsInOneStream) {
    struct Case {
        std::string body;
        std::vector<std::string> deltas;
    };
    const std::string a = R"(data: {"choices":[{"delta":{"content":"a"}}]})";
    const std::string b = R"(data: {"choices":[{"delta":{"content":"b"}}]})";
    // CR directly followed by LF is one line end; other neighbours are two. So "\r\n\n" closes a
    // block, as does "\n\r", while "\r\n" alone only ends a line.
    const Case cases[] = {
        {a + "\r\n\n" + b + "\n\r\n", {"a", "b"}},
        {a + "\r\r" + b + "\n\r", {"a", "b"}},
        {a + "\r\n\r" + b + "\r\n\r\n", {"a", "b"}},
        {a + "\r\n" + b + "\r\n\r\n", {}},  // two data lines are one payload: two documents, no JSON
        {"event: x\r" + a + "\r\r", {"a"}},
        {a + "\n\r\r\n" + b + "\n\n", {"a", "b"}},  // extra blank lines end nothing
        {a + "\r\n", {}},  // no blank line: the block is not complete
    };
    for (const auto& c : cases) {
        std::vector<StreamEvent> expected;
        std::string joined;
        for (const auto& d : c.deltas) {
            expected.push_back(StreamEvent::delta(d));
            joined += d;
        }
        // A done event is expected even where no delta came through; its text is then empty.
        expected.push_back(StreamEvent::done(joined));
        for (const auto& chunks : {std::vector<std::string>{c.body}, one_byte_each(c.body)})
            EXPECT_EQ(run_own_key(chunks).events, expected) << Json(c.body).dump();
    }
}

TEST(EventStreamFraming, ACarriageReturnEndsTheBlockWithoutWaitingForTheNextByte) {
    std::vector<StreamEvent> events;
    OwnKeyStreamDecoder decoder([&](const StreamEvent& e) { events.push_back(e); });
    // The last CR alone already makes the blank line. Waiting to see whether an LF follows would
    // hold the delta back until the server sends something more.
    decoder.feed("data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\r\n\r");
    ASSERT_EQ(events.size(), 1u);
    // The leading LF is the second half of the CRLF begun in the previous chunk, so the decoder
    // has to remember across calls that it has just seen a CR.
    decoder.feed("\ndata: {\"choices\":[{\"delta\":{\"content\":\"B\"}}]}\r\r");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], StreamEvent::delta("B"));
}

TEST(OwnKeyStream, ProviderErrorInsideTheStreamEndsItAsAFailure) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<StreamEvent> events;
        std::string error;
    };
    const std::string hel =
        "event: content_block_delta\n"
        "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hel\"}}\n\n";
    const std::string lo =
        "event: content_block_delta\n"
        "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"lo\"}}\n\n";
    const std::string chunk =
        R"({"id":"c","object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":"Hi"}}]})";
    // The message is built from the error's type and text. Without a type the code takes its
    // place, without a text the type stands alone, a bare string is used as it is, and with no
    // details the text is "unknown error". The deltas placed after an error must not show up in
    // the events.
    const Case cases[] = {
        {"anthropic overloaded",
         hel + lo +
             "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\n\n" +
             hel,
         {StreamEvent::delta("Hel"), StreamEvent::delta("lo")},
         "API error (stream): overloaded_error: Overloaded"},
        {"anthropic, CRLF",
         with_line_ends(
             hel +
                 "event: error\ndata: {\"type\":\"error\",\"error\":{\"type\":\"api_error\",\"message\":\"Internal server error\"}}\n\n",
             "\r\n"),
         {StreamEvent::delta("Hel")},
         "API error (stream): api_error: Internal server error"},
        {"anthropic, type only",
         sse({R"({"type":"error","error":{"type":"overloaded_error"}})"}),
         {},
         "API error (stream): overloaded_error"},
        {"anthropic, no details", sse({R"({"type":"error"})"}), {}, "API error (stream): unknown error"},
        {"openai error object",
         sse({chunk,
              R"({"error":{"message":"The server had an error while processing your request.","type":"server_error","param":null,"code":null}})",
              chunk}),
         {StreamEvent::delta("Hi")},
         "API error (stream): server_error: The server had an error while processing your request."},
        {"openai error with a code only",
         sse({R"({"error":{"message":"Rate limit reached","code":"rate_limit_exceeded"}})"}),
         {},
         "API error (stream): rate_limit_exceeded: Rate limit reached"},
        {"error as a bare string",
         sse({chunk, R"({"error":"upstream timed out"})"}),
         {StreamEvent::delta("Hi")},
         "API error (stream): upstream timed out"},
    };
    for (const auto& c : cases) {
        for (const auto& chunks : {std::vector<std::string>{c.body}, one_byte_each(c.body)}) {
            auto run = run_own_key(chunks);
            EXPECT_EQ(run.events, c.events) << c.name;  // the deltas before stand; no done event
            // An own-key failure is reported through `error()` alone and sends no error event,
            // unlike the hosted decoder, which does both.
            EXPECT_EQ(run.error, c.error) << c.name;
            EXPECT_EQ(run.log.find("stream complete"), std::string::npos) << c.name;
        }
    }
}

TEST(OwnKeyStream, NothingIsReadAfterAProviderError) {
    const std::string error = sse({R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"});
    auto run = run_own_key({error, sse({R"({"type":"content_block_delta","delta":{"text":"late"}})"})});
    // `feed` returns false for the very chunk that holds the error, so the loop in `run_own_key`
    // never hands over the second one.
    EXPECT_EQ(run.chunks_read, 1u);
    EXPECT_TRUE(run.events.empty());
}

TEST(OwnKeyStream, ANullOrAbsentErrorMemberIsNoError) {
    // Some payloads carry an `error` member in ordinary chunks. Its mere presence must not end the
    // stream: with null or false the delta in the same payload still counts.
    for (const char* payload :
         {R"({"choices":[{"delta":{"content":"x"}}],"error":null})",
          R"({"choices":[{"delta":{"content":"x"}}],"error":false})", R"({"choices":[{"delta":{"content":"x"}}]})"}) {
        auto run = run_own_key({sse({payload})});
        EXPECT_FALSE(run.error) << payload;
        EXPECT_EQ(run.events, (std::vector<StreamEvent>{StreamEvent::delta("x"), StreamEvent::done("x")})) << payload;
    }
}

TEST(HostedStream, DecodesItsEventShapes) {
    struct Case {
        std::string body;
        std::vector<StreamEvent> events;
        std::optional<std::string> error;
        bool stops;  // a closing event stops the reading
    };
    // A done event with `full_text` replaces the gathered text: "a" was streamed, but the answer
    // is "Full". Without it the deltas are joined. An error without a message gets a default text.
    // The case with stops set to false has no closing event, and its done event comes from
    // `finish`; the numeric text, the ping and the non-JSON payload there are skipped.
    const Case cases[] = {
        {sse({R"({"type":"delta","text":"a"})", R"({"type":"delta","text":"b"})", R"({"type":"done"})"}),
         {StreamEvent::delta("a"), StreamEvent::delta("b"), StreamEvent::done("ab")},
         std::nullopt,
         true},
        {sse({R"({"type":"delta","text":"a"})", R"({"type":"done","full_text":"Full"})",
              R"({"type":"delta","text":"late"})"}),
         {StreamEvent::delta("a"), StreamEvent::done("Full")},
         std::nullopt,
         true},
        {sse({R"({"type":"error"})"}), {StreamEvent::error("Unknown error")}, "Unknown error", true},
        {sse({R"({"type":"delta","text":"a"})", R"({"type":"error","message":"quota"})"}),
         {StreamEvent::delta("a"), StreamEvent::error("quota")},
         "quota",
         true},
        {sse({R"({"type":"delta","text":7})", R"({"type":"ping"})", "nonsense", R"({"type":"delta","text":"z"})"}),
         {StreamEvent::delta("z"), StreamEvent::done("z")},
         std::nullopt,
         false},
        {with_line_ends(": hello\n\n" + sse({R"({"type":"delta","text":"c"})", R"({"type":"done"})"}), "\r\n"),
         {StreamEvent::delta("c"), StreamEvent::done("c")},
         std::nullopt,
         true},
        {with_line_ends(sse({R"({"type":"delta","text":"r"})", R"({"type":"error","message":"busy"})"}), "\r"),
         {StreamEvent::delta("r"), StreamEvent::error("busy")},
         "busy",
         true},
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
            // `finish` is called only when the input ran out. After a closing event the expected
            // list must already be complete from `feed` alone.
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
    // Only a body that is not valid JSON, here a truncated one and an empty one, is a failure.
    // Valid JSON of an unexpected shape, even an array, is an answer with empty text.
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
        const auto answer = gemini_answer(c.body);
        EXPECT_EQ(answer.value.has_value(), c.text.has_value()) << c.body;
        // Value and error exclude each other: the error text is empty exactly when an answer is
        // there.
        EXPECT_EQ(answer.error.empty(), c.text.has_value()) << c.body;
        // Skips the failure cases, where neither optional may be dereferenced.
        if (!answer || !c.text) continue;
        EXPECT_EQ(answer.value->text, *c.text) << c.body;
        EXPECT_FALSE(answer.value->blocked) << c.body;
    }
}

TEST(GeminiBody, BlockedRequestsAndWithheldAnswersNameTheirReason) {
    struct Case {
        const char* body;
        std::optional<std::string> blocked;
        std::string text;
    };
    // A `blockReason` speaks of the request, a `finishReason` of the answer. The second counts as
    // a block only when no text arrived, so "partial" with SAFETY is kept as a normal answer.
    // Reasons are matched by exact spelling, which leaves lower-case "safety" without effect, and
    // a reason that is not a string is ignored.
    const Case cases[] = {
        {R"({"promptFeedback":{"blockReason":"SAFETY","safetyRatings":[{"category":"HARM_CATEGORY_HARASSMENT","probability":"HIGH"}]}})",
         "Gemini blocked the request: SAFETY", ""},
        {R"({"candidates":[],"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"}})",
         "Gemini blocked the request: PROHIBITED_CONTENT", ""},
        {R"({"promptFeedback":{"blockReason":"OTHER"}})", "Gemini blocked the request: OTHER", ""},
        {R"({"candidates":[{"finishReason":"SAFETY","index":0,"safetyRatings":[]}]})",
         "Gemini blocked the answer: SAFETY", ""},
        {R"({"candidates":[{"content":{"parts":[{"text":""}]},"finishReason":"RECITATION"}]})",
         "Gemini blocked the answer: RECITATION", ""},
        {R"({"candidates":[{"content":{"role":"model"},"finishReason":"BLOCKLIST"}]})",
         "Gemini blocked the answer: BLOCKLIST", ""},
        {R"({"candidates":[{"finishReason":"SPII"}]})", "Gemini blocked the answer: SPII", ""},
        {R"({"candidates":[{"finishReason":"IMAGE_SAFETY"}]})", "Gemini blocked the answer: IMAGE_SAFETY", ""},
        // Not blocked: text arrived, the reason ends an answer normally, or no reason is given at all.
        {R"({"candidates":[{"content":{"parts":[{"text":"partial"}]},"finishReason":"SAFETY"}]})", std::nullopt,
         "partial"},
        {R"({"candidates":[{"content":{"parts":[{"text":""}]},"finishReason":"STOP"}]})", std::nullopt, ""},
        {R"({"candidates":[{"finishReason":"MAX_TOKENS"}]})", std::nullopt, ""},
        {R"({"candidates":[{"finishReason":"safety"}]})", std::nullopt, ""},
        {R"({"promptFeedback":{}})", std::nullopt, ""},
        {R"({"promptFeedback":{"blockReason":7}})", std::nullopt, ""},
        {R"({"usageMetadata":{"promptTokenCount":3}})", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto answer = gemini_answer(c.body);
        // An ASSERT, since the lines below dereference the value; a parse failure ends the test
        // here and prints the body with its error.
        ASSERT_TRUE(answer) << c.body << answer.error;
        EXPECT_EQ(answer.value->blocked, c.blocked) << c.body;
        EXPECT_EQ(answer.value->text, c.text) << c.body;
    }
}
