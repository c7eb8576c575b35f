// The probe that decides whether the pages' web processes run in WebKit's sandbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/web_sandbox.hpp"

using namespace vistrel;

TEST(WebSandbox, AMissingOrFailingBubblewrapIsReported) {
    struct Case {
        std::string program;
        std::string reason_start;
    } cases[] = {
        {"/nonexistent/bwrap", "/nonexistent/bwrap is not installed"},
        {"/bin/false", "bubblewrap failed"},
    };
    for (const auto& c : cases) {
        auto reason = web_sandbox_unavailable(c.program);
        ASSERT_TRUE(reason) << c.program;
        EXPECT_TRUE(reason->starts_with(c.reason_start)) << *reason;
    }
}

TEST(WebSandbox, BubblewrapMakesTheSandboxHere) {
    if (access(kBubblewrapProgram, X_OK) != 0) GTEST_SKIP() << "bubblewrap is not installed";
    EXPECT_EQ(web_sandbox_unavailable(), std::nullopt);
}
