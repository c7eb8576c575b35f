#pragma once
// Text and UTF-8 helpers shared by every layer.
#include <cstddef>
#include <string>
#include <string_view>

namespace vistrel {

// Removes Unicode white space (the White_Space property: tab, LF, VT, FF, CR, space, NEL, no-break
// space, the U+2000 spaces, line and paragraph separators, ideographic space...) at both ends.
// Look-alikes that are not white space (zero width space, byte order mark) stay, and so do bytes
// that are not UTF-8.
std::string trim(std::string_view text);
// The same, as a view into `text`.
std::string_view trim_view(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The longest prefix of `text` (valid UTF-8) of at most `max_bytes` bytes that ends on a character
// boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

std::string to_lower_ascii(std::string_view text);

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

}  // namespace vistrel
