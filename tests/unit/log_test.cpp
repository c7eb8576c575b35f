#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "util/log.hpp"

using namespace vistrel;

TEST(LogEscaping, ControlCharactersBecomeEscapes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text, é ✓", "plain text, é ✓"},
        {"one\ntwo", "one\\ntwo"},
        {"cr\r\nlf", "cr\\r\\nlf"},
        {"tab\there", "tab\\there"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"bell\a del\x7f", "bell\\x07 del\\x7f"},
        {"next line\xC2\x85"
         "csi\xC2\x9B",
         "next line\\u0085csi\\u009b"},  // C1 controls
        {"\xC2\xA0nbsp stays", "\xC2\xA0nbsp stays"},
        {"a \\n that was typed", "a \\n that was typed"},  // only quoted values escape backslashes
        {"quotes \"stay\"", "quotes \"stay\""},
        {"\xFF invalid stays", "\xFF invalid stays"},
    };
    for (const auto& c : cases) EXPECT_EQ(escape_log_text(c.in), c.out) << "input: " << c.in;
}

TEST(LogEscaping, QuotedValuesCannotCloseTheirQuotes) {
    EXPECT_EQ(log_quoted("Inbox"), "\"Inbox\"");
    EXPECT_EQ(log_quoted("x\" admin=\"yes"), "\"x\\\" admin=\\\"yes\"");
    EXPECT_EQ(log_quoted("end\\"), "\"end\\\\\"");
    EXPECT_EQ(log_quoted("a\nb"), "\"a\\nb\"");
}

// What reaches standard error is one line per call, whatever the values hold.
TEST(LogEscaping, LogLineWritesOneLine) {
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);
    log_line("[API] title=\"a\nb\" \r\x1b]0;owned\x07");
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::rewind(capture);
    char buffer[256] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, capture);
    std::fclose(capture);
    EXPECT_EQ(std::string(buffer, n), "[API] title=\"a\\nb\" \\r\\x1b]0;owned\\x07\n");
}
