// The headless runner: an analysis end to end, and the saved session loaded at start.
#include <gtest/gtest.h>

#include "support/loopback_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace vistrel::testing;

namespace {
const char* kArgs =
    R"({"request": {"base64_image": "iVBORw0KGgo=", "app_name": "Preview", "window_title": "w"}, "onEvent": "ch"})";
}

TEST(InvokeAnalysis, PrintsEventsAsTheyArrive) {
    TempDataHome home;
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply r;
        r.chunks = split_every(sse({R"({"type":"content_block_delta","delta":{"text":"Hel"}})",
                                    R"({"type":"content_block_delta","delta":{"text":"lo"}})"}),
                               5);
        return r;
    });
    write_raw(home.file("anthropic_url"), server.base_url() + "\n");
    write_raw(home.file("api_key"), "sk-ant-file-key\n");
    auto result = run_invoke({"analyze_with_claude", kArgs});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out,
              "event {\"type\":\"answering\",\"provider\":\"claude\",\"model\":\"claude-opus-4-8\",\"server\":\"" +
                  server.base_url() +
                  "\"}\n"
                  "event {\"type\":\"delta\",\"text\":\"Hel\"}\n"
                  "event {\"type\":\"delta\",\"text\":\"lo\"}\n"
                  "event {\"type\":\"done\",\"full_text\":\"Hello\"}\n"
                  "ok null\n");
    EXPECT_EQ(server.requests().at(0).header("x-api-key"), "sk-ant-file-key");
    EXPECT_NE(result.err.find("[API] stream complete: 2 deltas, 5 chars"), std::string::npos);
    EXPECT_EQ(result.err.find("sk-ant-file-key"), std::string::npos);
}

TEST(InvokeAnalysis, LoadsTheSavedSessionAndRefreshes) {
    TempDataHome home;
    LoopbackServer token([](const RecordedRequest&) {
        ScriptedReply r;
        r.content_type = "application/json";
        r.chunks = {R"({"id_token":"fresh-id","refresh_token":"saved-refresh","expires_in":"3600"})"};
        return r;
    });
    LoopbackServer hosted([](const RecordedRequest&) {
        ScriptedReply r;
        r.chunks = {sse({R"({"type":"delta","text":"Hi"})", R"({"type":"done","full_text":"Hi!"})"})};
        return r;
    });
    write_raw(home.file("auth_refresh_token"), "saved-refresh");
    write_raw(home.file("auth_email"), "ada@example.com");
    write_raw(home.file("token_url"), token.base_url());
    write_raw(home.file("token_api_key"), "web-key");
    write_raw(home.file("backend_url"), hosted.base_url());

    auto status = run_invoke({"get_account_status"});
    EXPECT_EQ(status.out, "ok {\"signed_in\":true,\"email\":\"ada@example.com\"}\n");

    auto result = run_invoke({"analyze_with_claude", kArgs});
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out,
              "event {\"type\":\"answering\",\"provider\":\"hosted\",\"model\":\"\",\"server\":\"" + hosted.base_url() +
                  "\"}\n"
                  "event {\"type\":\"delta\",\"text\":\"Hi\"}\n"
                  "event {\"type\":\"done\",\"full_text\":\"Hi!\"}\n"
                  "ok null\n");
    EXPECT_EQ(hosted.requests().at(0).header("authorization"), "Bearer fresh-id");
    EXPECT_EQ(token.requests().at(0).body, "grant_type=refresh_token&refresh_token=saved-refresh");
}
