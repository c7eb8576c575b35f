/*
 * Cuts streamed response bytes into event blocks, reads each block's JSON payload and turns it
 * into delta, done or failure results; a separate function reads a whole Gemini body at once.
 * Bytes go from a decoder's feed() into its framer, which calls back into on_payload() during that
 * same call for each completed block with a non-empty payload. Two view types with one interface
 * let a single generic handler read either JSON parser's result. A handler's false travels back
 * through the framer and out of feed(), and the decoder's error or closed state then refuses later
 * bytes. finish() belongs after the last feed().
 */
#include "analysis/stream_decoding.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

#include "util/log.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF

// Position of the first "\r" or "\n" in [from, text.size()), or npos. Two memchr passes: most
// streams end their lines with "\n", so the search for "\r" is bounded by the first "\n".
std::size_t find_line_end(std::string_view text, std::size_t from) {
    if (from >= text.size()) return std::string_view::npos;
    const char* begin = text.data() + from;
    const std::size_t length = text.size() - from;
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', length));
    // In "ab\r\ncd" the "\n" is at 3, so only three bytes are searched for "\r" and 2 is returned.
    // A "\r" found here therefore always comes before the "\n", which is why it wins below.
    const auto* cr = static_cast<const char*>(std::memchr(begin, '\r', lf ? lf - begin : length));
    const char* end = cr ? cr : lf;
    return end ? static_cast<std::size_t>(end - text.data()) : std::string_view::npos;
}

}  // namespace

std::optional<std::string_view> data_field_value(std::string_view line) {
    static constexpr std::string_view kData = "data";
    if (!line.starts_with(kData)) return std::nullopt;
    std::string_view rest = line.substr(kData.size());
    if (rest.empty()) return rest;  // a field name alone has an empty value
    // Rejects longer field names that merely begin the same way, such as "database: x".
    if (rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
    // Only one space belongs to the syntax: "data:  x" yields " x".
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    return rest;
}

std::string block_payload(std::string_view block) {
    std::string data;
    bool any = false;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = find_line_end(block, pos);
        // The last line may have no line end; npos then takes the rest. After a final line end,
        // pos equals the block's size, which substr accepts and turns into an empty line.
        const std::string_view line = block.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (auto value = data_field_value(line)) {
            // The flag, not data.empty(), decides on the separator, so an empty first value still
            // counts as a line.
            if (any) data += '\n';
            data += *value;
            any = true;
        }
        if (end == std::string_view::npos) break;
        // compare() clamps its range to the text, so a lone "\r" as the last character is handled
        // without reading past the end.
        pos = end + (block.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return std::string(trim_view(data));
}

bool EventStreamFramer::feed(std::string_view bytes, const PayloadHandler& on_payload) {
    utf8_.decode(bytes, buffer_);
    if (!start_checked_ && !buffer_.empty()) {
        // A byte-order mark may open the stream; it is no part of the first line.
        start_checked_ = true;
        if (buffer_.starts_with(kByteOrderMark)) buffer_.erase(0, kByteOrderMark.size());
    }
    bool keep_reading = true;
    while (keep_reading) {
        // A chunk may end between "\r" and "\n", so the flag stays set until another character
        // arrives. Without this step, "data: a\r" followed by "\ndata: b" would see an empty line
        // at the "\n" and close the block after "a".
        if (after_cr_ && line_start_ < buffer_.size()) {
            if (buffer_[line_start_] == '\n') scanned_ = ++line_start_;  // the "\n" of a "\r\n"
            after_cr_ = false;
        }
        const std::size_t end = find_line_end(buffer_, std::max(scanned_, line_start_));
        if (end == std::string::npos) {
            // The next call resumes the search here, so a long line arriving in many chunks is not
            // searched again from its start.
            scanned_ = buffer_.size();
            break;
        }
        after_cr_ = buffer_[end] == '\r';
        keep_reading = end_line(end, on_payload);
        // The line is consumed even when the handler asked to stop, so it is not delivered a
        // second time.
        line_start_ = scanned_ = end + 1;
    }
    // Runs once after the loop, because erasing the front moves the whole tail. It must come
    // before the limit check, which then measures only the unfinished block and not complete
    // blocks that came in the same chunk.
    compact();
    return within_limit() && keep_reading;
}

bool EventStreamFramer::within_limit() {
    // Both strings count, since finished "data" lines of an open block have already moved from
    // buffer_ to data_. Exactly 16,777,216 bytes still pass.
    if (buffer_.size() + data_.size() <= kMaxEventBlockBytes) return true;
    too_large_ = true;
    // Swapping with a temporary releases the memory, whereas clear() may keep the capacity.
    std::string().swap(buffer_);
    std::string().swap(data_);
    line_start_ = scanned_ = 0;
    has_data_ = false;
    return false;
}

bool EventStreamFramer::end_line(std::size_t end, const PayloadHandler& on_payload) {
    // This view points into buffer_, so buffer_ must not change before the value is copied into
    // data_.
    const std::string_view line(buffer_.data() + line_start_, end - line_start_);
    if (!line.empty()) {
        if (auto value = data_field_value(line)) {
            if (has_data_) data_ += '\n';
            data_ += *value;
            has_data_ = true;
        }
        return true;
    }
    // A blank line: the block is complete.
    if (!has_data_) return true;
    // The block is moved out and the members reset before the handler runs, so the next block
    // starts empty whatever the handler returns. The payload is a view of this local string and is
    // valid only during the call.
    const std::string data = std::move(data_);
    data_.clear();
    has_data_ = false;
    const std::string_view payload = trim_view(data);
    return payload.empty() || on_payload(payload);
}

void EventStreamFramer::compact() {
    if (line_start_ == 0) return;
    buffer_.erase(0, line_start_);
    // Offsets shift with the text: with line_start_ 30 and scanned_ 34, they become 0 and 4.
    scanned_ -= std::min(scanned_, line_start_);
    line_start_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Payload JSON: simdjson's DOM parser (it validates the whole payload); a payload it refuses is
// given to nlohmann's parser, which accepts a few valid documents simdjson does not (integers
// beyond 64 bits, very deep nesting).

namespace {

struct SimdView {
    // Holds either an element or an error. Lookups on an error pass the error on, so a chain such
    // as root["a"]["b"] needs no check until the final string() or unsigned_integer(), which
    // returns nothing.
    simdjson::simdjson_result<simdjson::dom::element> e;
    SimdView operator[](const char* key) const { return {e[key]}; }
    SimdView first() const { return {e.at(0)}; }
    bool is_object() const { return e.is_object(); }
    std::optional<std::string_view> string() const {
        std::string_view s;
        if (e.get_string().get(s)) return std::nullopt;
        return s;
    }
    std::optional<std::uint64_t> unsigned_integer() const {
        std::uint64_t v;
        if (e.get_uint64().get(v)) return std::nullopt;
        return v;
    }
};

struct NlohmannView {
    // Null stands for a missing step, the counterpart of simdjson's error result. The document
    // pointed to must outlive the view and the strings taken from it.
    const Json* e;
    NlohmannView operator[](const char* key) const {
        if (!e || !e->is_object()) return {nullptr};
        auto it = e->find(key);
        return {it == e->end() ? nullptr : &*it};
    }
    NlohmannView first() const {
        if (!e || !e->is_array() || e->empty()) return {nullptr};
        return {&(*e)[0]};
    }
    bool is_object() const { return e && e->is_object(); }
    std::optional<std::string_view> string() const {
        if (!e || !e->is_string()) return std::nullopt;
        return std::string_view(e->get_ref<const std::string&>());
    }
    std::optional<std::uint64_t> unsigned_integer() const {
        // An integer beyond 64 bits is stored by nlohmann as a floating-point number, so it yields
        // nothing here although the document parses.
        if (!e || !e->is_number_unsigned()) return std::nullopt;
        return e->get<std::uint64_t>();
    }
};

// The failure text of a provider's error reported inside its stream: the error object's type (or
// code) and message, or the error itself when it is a bare string.
template <class View>
std::string stream_error_text(View error) {
    // For example, type "overloaded_error" with message "Overloaded" gives "API error (stream):
    // overloaded_error: Overloaded". Only string members are read, so a numeric code is left out.
    std::string text = "API error (stream)";
    if (auto message = error.string()) return text + ": " + std::string(*message);
    auto type = error["type"].string();
    if (!type) type = error["code"].string();
    const auto message = error["message"].string();
    if (type) text += ": " + std::string(*type);
    if (message) text += ": " + std::string(*message);
    if (!type && !message) text += ": unknown error";
    return text;
}

}  // namespace

// Stays outside the unnamed namespace because the header forward-declares it for the decoders'
// members. Views passed to fn, and strings read from them, must not be kept: the nlohmann document
// dies with the call and the next parse reuses simdjson's storage.
class JsonPayloads {
public:
    // Parses `payload` and calls fn(view) with a view of it; false when it is not JSON.
    template <class F>
    bool with_parsed(std::string_view payload, F&& fn) {
        // simdjson may read up to SIMDJSON_PADDING bytes past the end of the input. The copy
        // provides that room, so the false passed to parse() can tell it not to make its own
        // padded copy.
        scratch_.resize(payload.size() + simdjson::SIMDJSON_PADDING);
        std::memcpy(scratch_.data(), payload.data(), payload.size());
        auto parsed = parser_.parse(scratch_.data(), payload.size(), false);
        if (!parsed.error()) {
            fn(SimdView{parsed});
            return true;
        }
        Json doc = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
        if (doc.is_discarded()) return false;
        fn(NlohmannView{&doc});
        return true;
    }

private:
    simdjson::dom::parser parser_;
    std::string scratch_;
};

// ---------------------------------------------------------------------------------------------

OwnKeyStreamDecoder::OwnKeyStreamDecoder(EventSink sink)
    : sink_(std::move(sink)), json_(std::make_unique<JsonPayloads>()) {}
// Defined here because destroying the unique_ptr needs the complete JsonPayloads, which the header
// only declares.
OwnKeyStreamDecoder::~OwnKeyStreamDecoder() = default;

bool OwnKeyStreamDecoder::feed(std::string_view bytes) {
    if (error_) return false;
    const bool more = framer_.feed(bytes, [this](std::string_view payload) { return on_payload(payload); });
    if (framer_.too_large()) error_ = kEventTooLarge;
    return more;
}

bool OwnKeyStreamDecoder::on_payload(std::string_view payload) {
    // The OpenAI end marker is not JSON. Reading goes on, and the done event is left to finish().
    if (payload == "[DONE]") return true;
    std::optional<std::string_view> text;
    // The result is ignored, so a payload that neither parser accepts is skipped and the stream
    // continues. A missing type compares unequal to every name below and reaches the !type branch,
    // where chunks in the OpenAI form are read.
    json_->with_parsed(payload, [&](auto root) {
        const auto type = root["type"].string();
        if (type == "message_start") {
            if (auto model = root["message"]["model"].string())
                log_line("[API] stream started: model=" + std::string(*model));
        } else if (type == "message_delta") {
            auto reason = root["delta"]["stop_reason"].string();
            auto tokens = root["usage"]["output_tokens"].unsigned_integer();
            if (reason && tokens)
                log_line("[API] stop_reason=" + std::string(*reason) + " output_tokens=" + std::to_string(*tokens));
        } else if (type == "content_block_delta") {
            text = root["delta"]["text"].string();
        } else if (type == "error") {
            error_ = stream_error_text(root["error"]);
        } else if (!type) {
            // A chunk with "error": null is neither object nor string, so it is still read as an
            // ordinary chunk.
            if (const auto error = root["error"]; error.is_object() || error.string())
                error_ = stream_error_text(error);
            else
                text = root["choices"].first()["delta"]["content"].string();
        }
        if (text) {
            answer_.append(*text);
            ++deltas_;
            sink_(StreamEvent::delta(std::string(*text)));
        }
    });
    // False also keeps the framer from delivering further blocks of the same chunk.
    return !error_;
}

void OwnKeyStreamDecoder::finish(std::int64_t total_ms) {
    if (error_) return;
    log_line("[API] stream complete: " + std::to_string(deltas_) + " deltas, " + std::to_string(answer_.size()) +
             " chars, total " + std::to_string(total_ms) + "ms");
    sink_(StreamEvent::done(answer_));
}

HostedStreamDecoder::HostedStreamDecoder(EventSink sink)
    : sink_(std::move(sink)), json_(std::make_unique<JsonPayloads>()) {}
HostedStreamDecoder::~HostedStreamDecoder() = default;

bool HostedStreamDecoder::feed(std::string_view bytes) {
    if (closed_) return false;
    const bool more = framer_.feed(bytes, [this](std::string_view payload) { return on_payload(payload); });
    // An oversized event sends nothing to the sink; the failure is available through error(), and
    // closed_ makes finish() do nothing.
    if (framer_.too_large()) {
        closed_ = true;
        error_ = kEventTooLarge;
    }
    return more;
}

bool HostedStreamDecoder::on_payload(std::string_view payload) {
    json_->with_parsed(payload, [&](auto root) {
        const auto type = root["type"].string();
        if (type == "delta") {
            if (auto text = root["text"].string()) {
                answer_.append(*text);
                sink_(StreamEvent::delta(std::string(*text)));
            }
        } else if (type == "done") {
            auto full = root["full_text"].string();
            // Set before the sink is called, so closed() is already true if the sink looks. The
            // service's full text is preferred; without it, the deltas gathered so far are sent.
            closed_ = true;
            sink_(StreamEvent::done(full ? std::string(*full) : answer_));
        } else if (type == "error") {
            auto message = root["message"].string();
            closed_ = true;
            error_ = message ? std::string(*message) : std::string("Unknown error");
            sink_(StreamEvent::error(*error_));
        }
    });
    return !closed_;
}

void HostedStreamDecoder::finish() {
    if (closed_) return;
    // Makes a second finish() send nothing and any later feed() return false.
    closed_ = true;
    sink_(StreamEvent::done(answer_));
}

namespace {

// Finish reasons with which Gemini withholds a candidate's content.
bool withholds_content(std::string_view finish_reason) {
    // Any other reason, such as "STOP" or "MAX_TOKENS", leaves an empty text as an empty answer
    // rather than a block.
    static constexpr std::string_view kWithholding[] = {"SAFETY",
                                                        "RECITATION",
                                                        "LANGUAGE",
                                                        "BLOCKLIST",
                                                        "PROHIBITED_CONTENT",
                                                        "SPII",
                                                        "IMAGE_SAFETY",
                                                        "IMAGE_PROHIBITED_CONTENT",
                                                        "IMAGE_RECITATION"};
    return std::find(std::begin(kWithholding), std::end(kWithholding), finish_reason) != std::end(kWithholding);
}

std::optional<std::string> gemini_block(NlohmannView root, const std::string& text) {
    const NlohmannView candidate = root["candidates"].first();
    // Null when "candidates" is missing, empty or not an array. The prompt's block reason is
    // consulted only in that case.
    if (!candidate.e) {
        if (auto reason = root["promptFeedback"]["blockReason"].string())
            return "Gemini blocked the request: " + std::string(*reason);
        return std::nullopt;
    }
    const auto reason = candidate["finishReason"].string();
    // Text that did arrive wins: "SAFETY" with the text "Hi" is returned as an answer, while
    // "SAFETY" without text is blocked.
    if (text.empty() && reason && withholds_content(*reason))
        return "Gemini blocked the answer: " + std::string(*reason);
    return std::nullopt;
}

}  // namespace

Outcome<GeminiAnswer> gemini_answer(std::string_view body) {
    Json doc;
    try {
        doc = Json::parse(body);
    } catch (const Json::exception& e) {
        return Outcome<GeminiAnswer>::fail(e.what());
    }
    const NlohmannView root{&doc};
    GeminiAnswer answer;
    if (auto text = root["candidates"].first()["content"]["parts"].first()["text"].string()) answer.text = *text;
    // Must follow the reading of the text, because whether the answer counts as withheld depends
    // on that text being empty.
    answer.blocked = gemini_block(root, answer.text);
    return Outcome<GeminiAnswer>::ok(std::move(answer));
}

}  // namespace vistrel
