#include "util/log.hpp"

#include <cstdio>

namespace vistrel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// `quoting`: a value inside quotes, whose backslashes and quotes are escaped too. A whole line is
// not: its values were quoted already, and a second pass would double their escapes.
void append_escaped(std::string& out, std::string_view text, bool quoting) {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (quoting && (c == '\\' || c == '"')) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80) {
            const auto code = static_cast<unsigned char>(text[++i]);  // U+0080..U+009F in UTF-8
            out += "\\u00";
            out += kHex[code >> 4];
            out += kHex[code & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
}

}  // namespace

std::string escape_log_text(std::string_view text) {
    std::string out;
    append_escaped(out, text, false);
    return out;
}

std::string log_quoted(std::string_view value) {
    std::string out = "\"";
    append_escaped(out, value, true);
    out += '"';
    return out;
}

void log_line(std::string_view line) {
    std::string out = escape_log_text(line);
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vistrel
