#include <gtest/gtest.h>

#include "util/http_client.hpp"

using namespace vistrel;

TEST(HttpStatus, NumberAndStandardReasonPhrase) {
    struct Case {
        int status;
        const char* line;
    };
    const Case cases[] = {{200, "200 OK"},
                          {400, "400 Bad Request"},
                          {401, "401 Unauthorized"},
                          {429, "429 Too Many Requests"},
                          {500, "500 Internal Server Error"},
                          {503, "503 Service Unavailable"},
                          {599, "599"}};
    for (const auto& c : cases) EXPECT_EQ(status_line(c.status), c.line);
}

TEST(HttpStatus, ScrubReplacesEverySecret) {
    EXPECT_EQ(scrub_secrets("key=abc&x=abcabc", {"abc", ""}), "key=[redacted]&x=[redacted][redacted]");
    EXPECT_EQ(scrub_secrets("nothing here", {"abc"}), "nothing here");
    // A secret that contains the mark itself does not loop.
    EXPECT_EQ(scrub_secrets("[redacted]", {"redacted"}), "[[redacted]]");
}
