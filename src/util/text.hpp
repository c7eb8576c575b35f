#pragma once
// Small text helpers shared by the stores and the analysis.
#include <string>
#include <string_view>

namespace vistrel {

// Removes Unicode white space at both ends (ASCII space, tab, CR, LF, VT, FF, NEL, NBSP, the
// U+2000 block, line/paragraph separators, ideographic space...). Invalid UTF-8 is left alone.
std::string trim(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The longest prefix of `text` (valid UTF-8) of at most `max_bytes` bytes that ends on a character
// boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

std::string to_lower_ascii(std::string_view text);

// Case-insensitive substring test over Unicode text (lower-cases with GLib's casefolding rules).
bool contains_ignoring_case(std::string_view haystack, std::string_view needle);

}  // namespace vistrel
