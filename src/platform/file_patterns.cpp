/*
 * Writes each ASCII letter as a bracket pair of both cases and copies other characters unchanged,
 * so "mp3" gives "*.[mM][pP]3" and an empty extension gives "*.".
 */
#include "platform/file_patterns.hpp"

namespace vistrel {

std::string extension_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower >= 'a' && lower <= 'z') {
            pattern += '[';
            pattern += lower;
            pattern += static_cast<char>(lower - 'a' + 'A');
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

}  // namespace vistrel
