// Analyses hanging on a silent server never hold up the other commands.
#include <gtest/gtest.h>

#include <future>

#include "support/analysis_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing;

TEST(Stall, QuickCommandsAnswerWhileAnalysesHang) {
    AnalysisHarness a;
    LoopbackServer silent([](const RecordedRequest&) {
        ScriptedReply r;
        r.status = 500;
        r.chunks = {"late"};
        r.hold = true;
        return r;
    });
    a.setting("anthropic_url", silent.base_url());
    a.setting("shortcut", "Ctrl+Alt+V");
    a.h.state.api_key.set("k");

    // More analyses than there are workers for long work.
    constexpr int kAnalyses = 6;
    std::vector<std::future<CommandOutcome>> analyses;
    for (int i = 0; i < kAnalyses; ++i) {
        auto done = std::make_shared<std::promise<CommandOutcome>>();
        analyses.push_back(done->get_future());
        Invocation call;
        call.command = "analyze_with_claude";
        call.args = analyze_args("Preview", "stalled " + std::to_string(i));
        call.open_channel = [](const Json&) -> ChannelPtr { return std::make_shared<CollectingChannel>(); };
        ::testing::internal::CaptureStderr();
        a.h.bridge.invoke(std::move(call), [done](CommandOutcome o) { done->set_value(std::move(o)); });
        ::testing::internal::GetCapturedStderr();
    }
    silent.wait_held(4);  // every long-work worker is now stuck on the silent server

    for (const char* name : {"get_shortcut", "get_language", "get_debug_mode"}) {
        Invocation call;
        call.command = name;
        auto answer = std::async(std::launch::async, [&] { return a.h.bridge.invoke_and_wait(call); });
        // A guard against hanging for ever, not a timing check.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << name;
        EXPECT_TRUE(answer.get().ok) << name;
    }
    EXPECT_EQ(a.h.call("get_shortcut").value, "Ctrl+Alt+V");
    for (auto& f : analyses) EXPECT_NE(f.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    silent.release();
    for (auto& f : analyses) EXPECT_EQ(f.get().error, "API error (500 Internal Server Error): late");
}
