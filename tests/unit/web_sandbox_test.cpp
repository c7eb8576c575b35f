// The probe that decides whether the pages' web processes run in WebKit's sandbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/linux/web_sandbox.hpp"

using namespace vistrel;

// Probes a path that does not exist, a program that only exits with failure and the default
// bubblewrap, and checks whether web_sandbox_usable succeeds and how its error text begins.
TEST(WebSandbox, AMissingOrFailingBubblewrapIsReported) {
    struct Case {
        std::string program;
        std::string reason_start;
    } cases[] = {
        {"/nonexistent/bwrap", "/nonexistent/bwrap is not installed"},
        {"/bin/false", "bubblewrap failed"},
    };
    for (const auto& c : cases) {
        const Outcome<void> usable = web_sandbox_usable(c.program);
        ASSERT_FALSE(usable) << c.program;
        EXPECT_TRUE(usable.error.starts_with(c.reason_start)) << usable.error;
    }
}

TEST(WebSandbox, BubblewrapMakesTheSandboxHere) {
    // X_OK asks for a file this user may execute, so a machine without one skips.
    if (access(kBubblewrapProgram, X_OK) != 0) GTEST_SKIP() << "bubblewrap is not installed";
    const Outcome<void> usable = web_sandbox_usable();
    EXPECT_TRUE(usable) << usable.error;
}
