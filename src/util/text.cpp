#include "util/text.hpp"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace vistrel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed character at `p` (of `n` available bytes); 0 when the bytes so far are
// a valid but incomplete start; -k when the first k bytes are a maximal invalid subpart.
int classify(const unsigned char* p, std::size_t n) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF)
        length = 2;
    else if (b == 0xE0)
        length = 3, low = 0xA0;
    else if (b >= 0xE1 && b <= 0xEC)
        length = 3;
    else if (b == 0xED)
        length = 3, high = 0x9F;
    else if (b >= 0xEE && b <= 0xEF)
        length = 3;
    else if (b == 0xF0)
        length = 4, low = 0x90;
    else if (b >= 0xF1 && b <= 0xF3)
        length = 4;
    else if (b == 0xF4)
        length = 4, high = 0x8F;
    else
        return -1;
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

std::string_view trim_view(std::string_view text) {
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

std::string trim(std::string_view text) { return std::string(trim_view(text)); }

bool is_valid_utf8(std::string_view bytes) { return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr); }

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    // Step back over continuation bytes (10xxxxxx) so the cut lands on a character start.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return out;
}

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

}  // namespace vistrel
