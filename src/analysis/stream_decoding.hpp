#pragma once
// Turns response bodies into stream events.
//
// Framing of the event streams: the body's bytes are decoded as UTF-8 across chunk boundaries (an
// invalid sequence becomes U+FFFD) and split into lines, each ended by "\r\n", "\n" or "\r" as the
// event-stream format allows; a byte-order mark opening the stream is skipped; a blank line ends a
// block, which is taken out as soon as it is complete. A block's payload is the value of its "data"
// fields ("data:" with or without one space after the colon), several of them joined with "\n",
// trimmed; every other line (comments such as ": ping", event names) is ignored. Servers that
// speak the OpenAI protocol write all of these forms, so the format's whole "data" field is read,
// not only "data: ". One decoder serves the Anthropic, OpenAI and ai& streams; the hosted service
// has its own; Gemini answers with one JSON document.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis_records.hpp"
#include "util/outcome.hpp"
#include "util/text.hpp"

namespace vistrel {

// The payload of one event block (its lines ended by "\r\n", "\n" or "\r"): the values of its "data"
// fields joined with "\n", white space trimmed at both ends; empty when there is none.
std::string block_payload(std::string_view block);

// The value of a "data" field line: what follows "data:" and one space, if there is one; "" for a
// line that is "data" alone; nothing for any other line.
std::optional<std::string_view> data_field_value(std::string_view line);

// The most text an event block that is not complete yet may hold: far above any real event (an
// answer's whole text included), and a bound on what a server that never ends its line can cost.
inline constexpr std::size_t kMaxEventBlockBytes = 16u << 20;
// The failure such a stream ends with.
inline constexpr const char* kEventTooLarge = "Stream error: an event of the response is larger than 16 MB";

class EventStreamFramer {
public:
    // Called with each non-empty payload; returns false to stop reading.
    using PayloadHandler = std::function<bool(std::string_view payload)>;

    // Feeds bytes of the body; false when the handler asked to stop, or when the block that is not
    // complete yet grew past kMaxEventBlockBytes (too_large() then tells).
    bool feed(std::string_view bytes, const PayloadHandler& on_payload);

    // Bytes (of decoded text) kept for the block that is not complete yet.
    std::size_t buffered() const { return buffer_.size(); }
    bool too_large() const { return too_large_; }

private:
    // False (and too_large_ set) once the incomplete block is past the limit; the text is dropped.
    bool within_limit();

    // Ends the line [line_start_, end): a blank line closes the block.
    bool end_line(std::size_t end, const PayloadHandler& on_payload);
    // Drops the text that no incomplete line or pending payload needs any more.
    void compact();

    Utf8StreamDecoder utf8_;
    std::string buffer_;
    std::size_t line_start_ = 0;  // where the incomplete line begins
    std::size_t scanned_ = 0;  // the incomplete line holds no line end before this
    bool after_cr_ = false;  // the last line ended with "\r": a "\n" right after belongs to it
    bool start_checked_ = false;  // the stream's first character was looked at for a byte-order mark
    // The block's "data" values so far, joined with "\n".
    std::string data_;
    bool has_data_ = false;
    bool too_large_ = false;
};

using EventSink = std::function<void(const StreamEvent&)>;

class JsonPayloads;  // the parser of payloads, reused across blocks

// The one decoder of the Anthropic, OpenAI and ai& event streams.
//
// A provider that fails after its success status says so inside the stream: an Anthropic "error"
// event, or an OpenAI-style chunk carrying an "error" member. That ends the stream as a failure:
// error() holds "API error (stream): <type>: <message>", nothing more is read and no done event
// is sent (the caller reports the failure; the deltas already sent stand). An event past
// kMaxEventBlockBytes ends it the same way, with kEventTooLarge.
class OwnKeyStreamDecoder {
public:
    explicit OwnKeyStreamDecoder(EventSink sink);
    ~OwnKeyStreamDecoder();

    // False once the provider reported an error (read no further).
    bool feed(std::string_view bytes);
    // The body ended: logs the completion line and sends the done event (nothing after an error).
    void finish(std::int64_t total_ms);

    std::uint64_t delta_count() const { return deltas_; }
    const std::string& answer() const { return answer_; }
    // The provider's error reported inside the stream, as the text of the failure.
    const std::optional<std::string>& error() const { return error_; }

private:
    bool on_payload(std::string_view payload);

    EventSink sink_;
    EventStreamFramer framer_;
    std::unique_ptr<JsonPayloads> json_;
    std::string answer_;
    std::uint64_t deltas_ = 0;
    std::optional<std::string> error_;
};

// The hosted service's stream of StreamEvent-shaped payloads.
class HostedStreamDecoder {
public:
    explicit HostedStreamDecoder(EventSink sink);
    ~HostedStreamDecoder();

    // False once a "done" or "error" closed the answer (read no further).
    bool feed(std::string_view bytes);
    // The body ended without a closing event: sends done with what arrived.
    void finish();

    bool closed() const { return closed_; }
    // The message of an "error" event that closed the stream, or kEventTooLarge.
    const std::optional<std::string>& error() const { return error_; }
    const std::string& answer() const { return answer_; }

private:
    bool on_payload(std::string_view payload);

    EventSink sink_;
    EventStreamFramer framer_;
    std::unique_ptr<JsonPayloads> json_;
    std::string answer_;
    bool closed_ = false;
    std::optional<std::string> error_;
};

// Gemini's answer as the analysis sees it: the text, or the reason Gemini blocked it.
struct GeminiAnswer {
    // "candidates"[0]."content"."parts"[0]."text", or "" when any step is missing.
    std::string text;
    // Set when Gemini refused: the failure's text, naming its reason ("Gemini blocked the request:
    // SAFETY" for a refused prompt, "Gemini blocked the answer: RECITATION" for a withheld answer).
    std::optional<std::string> blocked;
};
// Fails with the parser's text when the body is not JSON. Blocked: no candidates and a
// "promptFeedback"."blockReason", or no text in a first candidate whose "finishReason" is one that
// withholds content (SAFETY, RECITATION, BLOCKLIST, ...). No candidates and no block reason is an
// empty answer.
Outcome<GeminiAnswer> gemini_answer(std::string_view body);

}  // namespace vistrel
