#pragma once
// Turns response bodies into stream events.
//
// Framing of the event streams: the body's bytes are decoded as UTF-8 across chunk boundaries (an
// invalid sequence becomes U+FFFD), and every block that ends with a blank line ("\n\n") is taken
// out as soon as it is complete; a block's payload is the rest of its first line that begins
// with "data: ", trimmed. One decoder serves the Anthropic, OpenAI and ai& streams; the hosted
// service has its own; Gemini answers with one JSON document.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis_records.hpp"

namespace vistrel {

// Incremental UTF-8 to UTF-8: a character split across chunks is emitted once complete; every
// maximal invalid subpart becomes U+FFFD.
class Utf8StreamDecoder {
public:
    void decode(std::string_view bytes, std::string& out);
    // The input ended: a character still waiting for its last bytes becomes U+FFFD.
    void finish(std::string& out);

    // The whole of `bytes`, decoded.
    static std::string lossy(std::string_view bytes);

private:
    unsigned char pending_[4] = {};
    std::size_t pending_size_ = 0;
};

// The payload of one event block: the rest of its first line beginning with "data: ", white space
// trimmed at both ends; empty when there is no such line.
std::string_view block_payload(std::string_view block);

class EventStreamFramer {
public:
    // Called with each non-empty payload; returns false to stop reading.
    using PayloadHandler = std::function<bool(std::string_view payload)>;

    // Feeds bytes of the body; false when the handler asked to stop.
    bool feed(std::string_view bytes, const PayloadHandler& on_payload);

    // Bytes (of decoded text) waiting for the blank line that ends their block.
    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    Utf8StreamDecoder utf8_;
    std::string buffer_;
    std::size_t start_ = 0;      // where the first incomplete block begins
    std::size_t scanned_ = 0;    // everything before this has been searched for a blank line
};

using EventSink = std::function<void(const StreamEvent&)>;

class JsonPayloads;  // the parser of payloads, reused across blocks

// The one decoder of the Anthropic, OpenAI and ai& event streams.
class OwnKeyStreamDecoder {
public:
    explicit OwnKeyStreamDecoder(EventSink sink);
    ~OwnKeyStreamDecoder();

    void feed(std::string_view bytes);
    // The body ended: logs the completion line and sends the done event.
    void finish(std::int64_t total_ms);

    std::uint64_t delta_count() const { return deltas_; }
    const std::string& answer() const { return answer_; }

private:
    bool on_payload(std::string_view payload);

    EventSink sink_;
    EventStreamFramer framer_;
    std::unique_ptr<JsonPayloads> json_;
    std::string answer_;
    std::uint64_t deltas_ = 0;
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
    // The message of an "error" event that closed the stream.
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

// Gemini's answer: "candidates"[0]."content"."parts"[0]."text", or "" when any step is missing.
// Nothing (and `error` filled) when the body is not JSON.
std::optional<std::string> gemini_answer_text(std::string_view body, std::string* error);

}  // namespace vistrel
