#pragma once
// Small text helpers shared by the stores and the analysis.
#include <string>
#include <string_view>

namespace vistrel {

// Removes Unicode white space (the White_Space property: tab, LF, VT, FF, CR, space, NEL, no-break
// space, the U+2000 spaces, line and paragraph separators, ideographic space...) at both ends.
// Look-alikes that are not white space (zero width space, byte order mark) stay, and so do bytes
// that are not UTF-8.
std::string trim(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The longest prefix of `text` (valid UTF-8) of at most `max_bytes` bytes that ends on a character
// boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

std::string to_lower_ascii(std::string_view text);

}  // namespace vistrel
