#include <gtest/gtest.h>

#include <vector>

#include "util/text.hpp"

using namespace vistrel;

namespace {

std::string decode_utf8(const std::vector<std::string>& chunks) {
    Utf8StreamDecoder decoder;
    std::string out;
    for (const auto& c : chunks) decoder.decode(c, out);
    return out;
}

}  // namespace

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  Cmd+Shift+Space \n", "Cmd+Shift+Space"},
        {"\t\r\nvalue\r\n", "value"},
        {"\xC2\xA0nbsp\xC2\xA0", "nbsp"},  // U+00A0
        {"\xE2\x80\x83"
         "em\xE3\x80\x80",
         "em"},  // U+2003, U+3000
        {"\xC2\x85nel\xC2\x85", "nel"},  // U+0085
        {"\vvt\v", "vt"},  // U+000B
        {"\x0B\xC2\xA0sk-ant-key\xE2\x80\x83\x0B", "sk-ant-key"},  // a pasted key
        {"\xE1\x9A\x80"
         "ogham\xE2\x80\xAF",
         "ogham"},  // U+1680, U+202F
        {"\xE2\x80\xA8"
         "sep\xE2\x80\xA9",
         "sep"},  // U+2028, U+2029
        {"\xE2\x81\x9F"
         "math\xE2\x80\x8A",
         "math"},  // U+205F, U+200A
        {"inner  space", "inner  space"},
        {" \n\t ", ""},
        {"", ""},
        {" caf\xC3\xA9 ", "caf\xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << "input: " << c.in;
}

// Characters that look blank but are not Unicode white space stay: trimming must not eat into a key.
TEST(Trim, KeepsCharactersThatAreNotWhiteSpace) {
    struct Case {
        std::string in;
    } cases[] = {
        {"\xE2\x80\x8Bzwsp\xE2\x80\x8B"},  // U+200B zero width space
        {"\xEF\xBB\xBF"
         "bom"},  // U+FEFF
        {"\xE1\xA0\x8E"
         "mvs"},  // U+180E, white space before Unicode 6.3 only
        {"\x1C"
         "fs\x1F"},  // information separators
        {"\x7F"
         "del"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.in) << "input: " << c.in;
}

TEST(Trim, KeepsInvalidBytes) { EXPECT_EQ(trim(" \xFF\xFE "), "\xFF\xFE"); }

TEST(Utf8Prefix, NeverSplitsACharacter) {
    std::string text =
        "ab\xC3\xA9"
        "c";  // a b é c
    EXPECT_EQ(utf8_prefix(text, 3), "ab");
    EXPECT_EQ(utf8_prefix(text, 4), "ab\xC3\xA9");
    EXPECT_EQ(utf8_prefix(text, 100), text);
    std::string euro = "\xE2\x82\xAC\xE2\x82\xAC";
    EXPECT_EQ(utf8_prefix(euro, 5), "\xE2\x82\xAC");
}

TEST(Utf8Stream, DecodesAcrossChunksAndReplacesInvalidSequences) {
    struct Case {
        std::vector<std::string> chunks;
        std::string expected;
    };
    const std::string ja = "\xE6\x97\xA5";  // 日
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {{"ab", "c"}, "abc"},
        {{"\xE6", "\x97\xA5"}, ja},
        {{"\xE6\x97", "\xA5x"}, ja + "x"},
        {{"\xE6", "\x97", "\xA5"}, ja},
        {{"\xF0\x9F", "\x98", "\x80"}, "\xF0\x9F\x98\x80"},
        {{"\xFF"}, fffd},
        {{"a\xC0\xAF"
          "b"},
         "a" + fffd + fffd + "b"},  // overlong: two bad bytes
        {{"\xE6\x97"
          "A"},
         fffd + "A"},  // truncated: one maximal subpart
        {{"\xE6", "A"}, fffd + "A"},  // truncated across chunks
        {{"\xED\xA0\x80"}, fffd + fffd + fffd},  // a surrogate
        {{"\xF4\x90\x80\x80"}, fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {{"\xE6\x97", "\xE6\x97\xA5"}, fffd + ja},  // restart inside held bytes
        {{"\xF0\x9F\x98", "\xF0", "\x9F\x98\x80"}, fffd + "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_utf8(c.chunks), c.expected);
}
