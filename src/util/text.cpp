#include "util/text.hpp"

#include <glib.h>

#include <algorithm>

namespace vistrel {
namespace {

// Decodes the character starting at `pos`; returns its length, or 0 when the bytes are not UTF-8.
std::size_t char_length(std::string_view s, std::size_t pos, gunichar* out) {
    const char* start = s.data() + pos;
    const char* end = s.data() + s.size();
    gunichar c = g_utf8_get_char_validated(start, end - start);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return 0;
    *out = c;
    return static_cast<std::size_t>(g_utf8_next_char(start) - start);
}

// Unicode's White_Space property (PropList.txt). GLib has no test for it: g_unichar_isspace leaves
// out the vertical tab and NEL, so the list is spelled out; it has not changed since Unicode 6.3.
bool is_white(gunichar c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

}  // namespace

std::string trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        gunichar c;
        std::size_t len = char_length(text, begin, &c);
        if (len == 0 || !is_white(c)) break;
        begin += len;
    }
    std::size_t end = begin;
    for (std::size_t pos = begin; pos < text.size();) {
        gunichar c;
        std::size_t len = char_length(text, pos, &c);
        if (len == 0) {  // not UTF-8: keep the byte, it is not white space
            end = ++pos;
            continue;
        }
        pos += len;
        if (!is_white(c)) end = pos;
    }
    return std::string(text.substr(begin, end - begin));
}

bool is_valid_utf8(std::string_view bytes) {
    return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t cut = max_bytes;
    // Step back over continuation bytes (10xxxxxx) so the cut lands on a character start.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

}  // namespace vistrel
