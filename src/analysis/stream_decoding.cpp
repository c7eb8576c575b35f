#include "analysis/stream_decoding.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cstring>

#include "analysis/diagnostics.hpp"

namespace vistrel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF

// Length of the well-formed character at `p` (of `n` available bytes); 0 when the bytes so far are
// a valid but incomplete start; -k when the first k bytes are a maximal invalid subpart.
int classify(const unsigned char* p, std::size_t n) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) length = 2;
    else if (b == 0xE0) length = 3, low = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC) length = 3;
    else if (b == 0xED) length = 3, high = 0x9F;
    else if (b >= 0xEE && b <= 0xEF) length = 3;
    else if (b == 0xF0) length = 4, low = 0x90;
    else if (b >= 0xF1 && b <= 0xF3) length = 4;
    else if (b == 0xF4) length = 4, high = 0x8F;
    else return -1;
    for (int i = 1; i < length; ++i) {
        if (static_cast<std::size_t>(i) >= n) return 0;
        const unsigned char c = p[i];
        const unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        if (c < lo || c > hi) return -i;
    }
    return length;
}

// Unicode White_Space at `p`: its length in bytes, or 0.
std::size_t white_space_at(const unsigned char* p, std::size_t n) {
    const unsigned char b = p[0];
    if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
    if (b < 0x80) return 0;
    if (n >= 2 && b == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0)) return 2;
    if (n >= 3 && b == 0xE1 && p[1] == 0x9A && p[2] == 0x80) return 3;  // U+1680
    if (n >= 3 && b == 0xE2 && p[1] == 0x80 &&
        (p[2] <= 0x8A || p[2] == 0xA8 || p[2] == 0xA9 || p[2] == 0xAF))  // U+2000..200A, 2028, 2029, 202F
        return 3;
    if (n >= 3 && b == 0xE2 && p[1] == 0x81 && p[2] == 0x9F) return 3;  // U+205F
    if (n >= 3 && b == 0xE3 && p[1] == 0x80 && p[2] == 0x80) return 3;  // U+3000
    return 0;
}

std::string_view trim_white(std::string_view text) {
    auto* data = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        std::size_t w = white_space_at(data + begin, end - begin);
        if (!w) break;
        begin += w;
    }
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (data[start] & 0xC0) == 0x80 && end - start < 4) --start;
        std::size_t w = white_space_at(data + start, end - start);
        if (w != end - start) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Decodes bytes that follow no pending partial character.
void decode_plain(const unsigned char* p, std::size_t n, std::string& out, unsigned char* pending,
                  std::size_t& pending_size) {
    std::size_t run = 0, i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const int r = classify(p + i, n - i);
        if (r > 0) {
            i += static_cast<std::size_t>(r);
            continue;
        }
        out.append(reinterpret_cast<const char*>(p + run), i - run);
        if (r == 0) {  // a character cut by the chunk's end: wait for its last bytes
            pending_size = n - i;
            std::memcpy(pending, p + i, pending_size);
            return;
        }
        out += kReplacement;
        i += static_cast<std::size_t>(-r);
        run = i;
    }
    out.append(reinterpret_cast<const char*>(p + run), n - run);
}

}  // namespace

void Utf8StreamDecoder::decode(std::string_view bytes, std::string& out) {
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    while (pending_size_ > 0 && i < bytes.size()) {
        pending_[pending_size_++] = data[i++];
        const int r = classify(pending_, pending_size_);
        if (r == 0) continue;
        if (r > 0) {
            out.append(reinterpret_cast<const char*>(pending_), static_cast<std::size_t>(r));
            pending_size_ = 0;
            break;
        }
        // The held bytes were no character after all: replace the invalid part, decode the rest.
        out += kReplacement;
        unsigned char rest[4];
        const std::size_t skip = static_cast<std::size_t>(-r), left = pending_size_ - skip;
        std::memcpy(rest, pending_ + skip, left);
        pending_size_ = 0;
        decode_plain(rest, left, out, pending_, pending_size_);
    }
    if (i < bytes.size()) decode_plain(data + i, bytes.size() - i, out, pending_, pending_size_);
}

void Utf8StreamDecoder::finish(std::string& out) {
    if (pending_size_ > 0) out += kReplacement;
    pending_size_ = 0;
}

std::string Utf8StreamDecoder::lossy(std::string_view bytes) {
    Utf8StreamDecoder decoder;
    std::string out;
    decoder.decode(bytes, out);
    decoder.finish(out);
    return out;
}

namespace {

// Position of the first "\r" or "\n" in [from, text.size()), or npos. Two memchr passes: most
// streams end their lines with "\n", so the search for "\r" is bounded by the first "\n".
std::size_t find_line_end(std::string_view text, std::size_t from) {
    if (from >= text.size()) return std::string_view::npos;
    const char* begin = text.data() + from;
    const std::size_t length = text.size() - from;
    const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', length));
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
    if (rest.front() != ':') return std::nullopt;
    rest.remove_prefix(1);
    if (rest.starts_with(' ')) rest.remove_prefix(1);
    return rest;
}

std::string block_payload(std::string_view block) {
    std::string data;
    bool any = false;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = find_line_end(block, pos);
        const std::string_view line = block.substr(pos, end == std::string_view::npos ? end : end - pos);
        if (auto value = data_field_value(line)) {
            if (any) data += '\n';
            data += *value;
            any = true;
        }
        if (end == std::string_view::npos) break;
        pos = end + (block.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return std::string(trim_white(data));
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
        if (after_cr_ && line_start_ < buffer_.size()) {
            if (buffer_[line_start_] == '\n') scanned_ = ++line_start_;  // the "\n" of a "\r\n"
            after_cr_ = false;
        }
        const std::size_t end = find_line_end(buffer_, std::max(scanned_, line_start_));
        if (end == std::string::npos) {
            scanned_ = buffer_.size();
            break;
        }
        after_cr_ = buffer_[end] == '\r';
        keep_reading = end_line(end, on_payload);
        line_start_ = scanned_ = end + 1;
    }
    compact();
    return within_limit() && keep_reading;
}

bool EventStreamFramer::within_limit() {
    if (buffer_.size() + data_.size() <= kMaxEventBlockBytes) return true;
    too_large_ = true;
    std::string().swap(buffer_);
    std::string().swap(data_);
    line_start_ = scanned_ = 0;
    has_data_ = false;
    return false;
}

bool EventStreamFramer::end_line(std::size_t end, const PayloadHandler& on_payload) {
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
    const std::string data = std::move(data_);
    data_.clear();
    has_data_ = false;
    const std::string_view payload = trim_white(data);
    return payload.empty() || on_payload(payload);
}

void EventStreamFramer::compact() {
    if (line_start_ == 0) return;
    buffer_.erase(0, line_start_);
    scanned_ -= std::min(scanned_, line_start_);
    line_start_ = 0;
}

// ---------------------------------------------------------------------------------------------
// Payload JSON: simdjson's DOM parser (it validates the whole payload); a payload it refuses is
// given to nlohmann's parser, which accepts a few valid documents simdjson does not (integers
// beyond 64 bits, very deep nesting).

namespace {

struct SimdView {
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
        if (!e || !e->is_number_unsigned()) return std::nullopt;
        return e->get<std::uint64_t>();
    }
};

// The failure text of a provider's error reported inside its stream: the error object's type (or
// code) and message, or the error itself when it is a bare string.
template <class View>
std::string stream_error_text(View error) {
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

class JsonPayloads {
public:
    // Parses `payload` and calls fn(view) with a view of it; false when it is not JSON.
    template <class F>
    bool with_parsed(std::string_view payload, F&& fn) {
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
OwnKeyStreamDecoder::~OwnKeyStreamDecoder() = default;

bool OwnKeyStreamDecoder::feed(std::string_view bytes) {
    if (error_) return false;
    const bool more = framer_.feed(bytes, [this](std::string_view payload) { return on_payload(payload); });
    if (framer_.too_large()) error_ = kEventTooLarge;
    return more;
}

bool OwnKeyStreamDecoder::on_payload(std::string_view payload) {
    if (payload == "[DONE]") return true;
    std::optional<std::string_view> text;
    json_->with_parsed(payload, [&](auto root) {
        const auto type = root["type"].string();
        if (type == "message_start") {
            if (auto model = root["message"]["model"].string())
                api_log("[API] stream started: model=" + std::string(*model) + "\n");
        } else if (type == "message_delta") {
            auto reason = root["delta"]["stop_reason"].string();
            auto tokens = root["usage"]["output_tokens"].unsigned_integer();
            if (reason && tokens)
                api_log("[API] stop_reason=" + std::string(*reason) + " output_tokens=" + std::to_string(*tokens) +
                        "\n");
        } else if (type == "content_block_delta") {
            text = root["delta"]["text"].string();
        } else if (type == "error") {
            error_ = stream_error_text(root["error"]);
        } else if (!type) {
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
    return !error_;
}

void OwnKeyStreamDecoder::finish(std::int64_t total_ms) {
    if (error_) return;
    api_log("[API] stream complete: " + std::to_string(deltas_) + " deltas, " + std::to_string(answer_.size()) +
            " chars, total " + std::to_string(total_ms) + "ms\n");
    sink_(StreamEvent::done(answer_));
}

HostedStreamDecoder::HostedStreamDecoder(EventSink sink)
    : sink_(std::move(sink)), json_(std::make_unique<JsonPayloads>()) {}
HostedStreamDecoder::~HostedStreamDecoder() = default;

bool HostedStreamDecoder::feed(std::string_view bytes) {
    if (closed_) return false;
    const bool more = framer_.feed(bytes, [this](std::string_view payload) { return on_payload(payload); });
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
    closed_ = true;
    sink_(StreamEvent::done(answer_));
}

namespace {

// Finish reasons with which Gemini withholds a candidate's content.
bool withholds_content(std::string_view finish_reason) {
    static constexpr std::string_view kWithholding[] = {
        "SAFETY",     "RECITATION",   "LANGUAGE",     "BLOCKLIST", "PROHIBITED_CONTENT", "SPII",
        "IMAGE_SAFETY", "IMAGE_PROHIBITED_CONTENT", "IMAGE_RECITATION"};
    return std::find(std::begin(kWithholding), std::end(kWithholding), finish_reason) != std::end(kWithholding);
}

std::optional<std::string> gemini_block(NlohmannView root, const std::string& text) {
    const NlohmannView candidate = root["candidates"].first();
    if (!candidate.e) {
        if (auto reason = root["promptFeedback"]["blockReason"].string())
            return "Gemini blocked the request: " + std::string(*reason);
        return std::nullopt;
    }
    const auto reason = candidate["finishReason"].string();
    if (text.empty() && reason && withholds_content(*reason)) return "Gemini blocked the answer: " + std::string(*reason);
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
    answer.blocked = gemini_block(root, answer.text);
    return Outcome<GeminiAnswer>::ok(std::move(answer));
}

}  // namespace vistrel
