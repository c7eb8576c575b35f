// analyze_with_claude against loopback servers playing the four providers and the hosted service.
#include <gtest/gtest.h>

#include "analysis/analysis.hpp"
#include "analysis/app_context.hpp"
#include "analysis/prompts.hpp"
#include "auth/session.hpp"
#include "support/analysis_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

const std::string kAnthropicStream =
    "event: message_start\n"
    "data: {\"type\":\"message_start\",\"message\":{\"id\":\"m\",\"model\":\"claude-opus-4-8\"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"Hel\"}}\n\n"
    "event: content_block_delta\n"
    "data: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"lo \xE6\x97\xA5\"}}\n\n"
    "event: message_delta\n"
    "data: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"},\"usage\":{\"output_tokens\":2}}\n\n"
    "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";

const std::string kOpenAiStream =
    sse({R"({"choices":[{"delta":{"role":"assistant","content":""}}]})", R"({"choices":[{"delta":{"content":"Hi"}}]})",
         R"({"choices":[{"delta":{},"finish_reason":"stop"}]})", "[DONE]"});

ScriptedReply stream(const std::string& body, std::size_t piece = 1) {
    ScriptedReply r;
    r.chunks = split_every(body, piece);
    return r;
}

ScriptedReply status(int code, const std::string& body, const char* type = "application/json") {
    ScriptedReply r;
    r.status = code;
    r.content_type = type;
    r.chunks = {body};
    return r;
}

std::string system_for(const char* app, const char* title, const std::optional<std::string>& language = {}) {
    vistrel::testing::TempDataHome none;  // resolve without personas
    return system_prompt(resolve(app, title)->persona_directive, language);
}

}  // namespace

class Providers : public ::testing::Test, public AnalysisHarness {};

TEST_F(Providers, AnthropicRequestAndStream) {
    LoopbackServer server([](const RecordedRequest&) { return stream(kAnthropicStream); });
    setting("anthropic_url", server.base_url());
    h.state.api_key.set("sk-ant-test");
    Json args = analyze_args("Preview", "photo \"1\".png");
    args["request"]["user_question"] = "What is this?";
    args["request"]["language"] = "French";
    const std::string system = system_for("Preview", "photo \"1\".png", "French");

    auto run = this->run(args);
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(run.outcome.value, nullptr);
    EXPECT_EQ(run.events, (std::vector<Json>{event_delta("Hel"), event_delta("lo 日"), event_done("Hello 日")}));
    // The page names who answered, and never learns the key.
    EXPECT_EQ(run.answering, (std::vector<Json>{event_answering("claude", "claude-opus-4-8", server.base_url())}));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/messages");
    EXPECT_EQ(r.header("x-api-key"), "sk-ant-test");
    EXPECT_EQ(r.header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("user-agent"), "Vistrel/1.0.0");
    EXPECT_EQ(r.header("authorization"), "");
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body.dump(), r.body);  // compact
    EXPECT_EQ(body["model"], "claude-opus-4-8");
    EXPECT_EQ(body["max_tokens"], 4096);
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["system"], system);
    ASSERT_EQ(body["messages"].size(), 1u);
    EXPECT_EQ(body["messages"][0]["role"], "user");
    EXPECT_EQ(body["messages"][0]["content"],
              Json::array({Json::parse(R"({"type":"image","source":{"type":"base64","media_type":"image/png",)"
                                       R"("data":"iVBORw0KGgo="}})"),
                           Json{{"type", "text"},
                                {"text", user_message("Preview", "photo \"1\".png", std::string("What is this?"))}}}));
    EXPECT_EQ(body.size(), 5u);

    EXPECT_EQ(lines_without_times(run.err),
              (std::vector<std::string>{
                  "[API] analyze_with_claude: app=\"Preview\" title=\"photo \\\"1\\\".png\"",
                  "[API] category resolved, persona ready, preferred_model=claude",
                  "[API] provider=claude (preferred=claude) image\u22480KB",
                  "[API] response status: 200 OK (Nms to first byte)",
                  "[API] stream started: model=claude-opus-4-8",
                  "[API] stop_reason=end_turn output_tokens=2",
                  "[API] stream complete: 2 deltas, 9 chars, total Nms",
              }));
}

TEST_F(Providers, OpenAiAndAiandShareTheChatCompletionsShape) {
    struct Case {
        const char* app;  // resolves to a category preferring the provider
        const char* key_file;
        Slot<std::optional<std::string>> AppState::*slot;
        const char* model;
        const char* provider;
    };
    const Case cases[] = {
        {"Slack", "openai_url", &AppState::openai_key, "gpt-4o", "openai"},
        {"Visual Studio Code", "aiand_url", &AppState::aiand_key, "google/gemma-4-31b-it", "aiand"},
    };
    for (const auto& c : cases) {
        LoopbackServer server([](const RecordedRequest&) { return stream(kOpenAiStream, 7); });
        setting(c.key_file, server.base_url());
        (h.state.*c.slot).set("key-" + std::string(c.provider));
        auto run = this->run(analyze_args(c.app, "general"));
        (h.state.*c.slot).set(std::nullopt);
        ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
        EXPECT_EQ(run.events, (std::vector<Json>{event_delta(""), event_delta("Hi"), event_done("Hi")}));
        EXPECT_EQ(run.answering, (std::vector<Json>{event_answering(c.provider, c.model, server.base_url())}));

        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.path, "/v1/chat/completions");
        EXPECT_EQ(r.header("authorization"), "Bearer key-" + std::string(c.provider));
        EXPECT_EQ(r.header("content-type"), "application/json");
        EXPECT_EQ(r.header("x-api-key"), "");
        const Json body = Json::parse(r.body);
        EXPECT_EQ(body["model"], c.model);
        EXPECT_EQ(body["max_tokens"], 4096);
        EXPECT_EQ(body["stream"], true);
        ASSERT_EQ(body["messages"].size(), 2u);
        EXPECT_EQ(body["messages"][0], (Json{{"role", "system"}, {"content", system_for(c.app, "general")}}));
        EXPECT_EQ(body["messages"][1]["role"], "user");
        EXPECT_EQ(body["messages"][1]["content"][0],
                  Json::parse(R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgo="}})"));
        EXPECT_EQ(body["messages"][1]["content"][1],
                  (Json{{"type", "text"}, {"text", user_message(c.app, "general", std::nullopt)}}));
        EXPECT_EQ(body.size(), 4u);
        const auto log = lines_without_times(run.err);
        EXPECT_EQ(log[2],
                  "[API] provider=" + std::string(c.provider) + " (preferred=" + c.provider + ") image\u22480KB");
        const bool aiand = std::string(c.provider) == "aiand";
        if (aiand) {
            EXPECT_EQ(log[3], "[API] aiand model=google/gemma-4-31b-it");
        }
        EXPECT_EQ(log[aiand ? 4 : 3], "[API] response status: 200 OK (Nms to first byte)");
        EXPECT_EQ(log.back(), "[API] stream complete: 2 deltas, 2 chars, total Nms");
    }
}

TEST_F(Providers, GeminiRequestAndAnswer) {
    LoopbackServer server([](const RecordedRequest&) {
        return status(200, R"({"candidates":[{"content":{"parts":[{"text":"Une réponse."},{"text":"ignored"}]}}]})");
    });
    setting("gemini_url", server.base_url());
    h.state.gemini_key.set("AIza-test-key");
    Json args = analyze_args("Figma", "Board");
    args["request"]["user_question"] = nullptr;
    auto run = this->run(args);
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(run.events, (std::vector<Json>{event_delta("Une réponse."), event_done("Une réponse.")}));
    EXPECT_EQ(run.answering, (std::vector<Json>{event_answering("gemini", "gemini-2.0-flash", server.base_url())}));

    const auto r = server.requests().at(0);
    EXPECT_EQ(r.path, "/v1beta/models/gemini-2.0-flash:generateContent");
    EXPECT_EQ(r.query.at("key"), "AIza-test-key");
    EXPECT_EQ(r.header("authorization"), "");
    EXPECT_EQ(r.header("content-type"), "application/json");
    const Json body = Json::parse(r.body);
    const std::string single = system_for("Figma", "Board") + "\n\n" + user_message("Figma", "Board", std::nullopt);
    EXPECT_EQ(
        body,
        (Json{{"contents",
               Json::array({Json{{"parts",
                                  Json::array({
                                      Json{{"inline_data", Json{{"mime_type", "image/png"}, {"data", "iVBORw0KGgo="}}}},
                                      Json{{"text", single}},
                                  })}}})},
              {"generationConfig", Json{{"maxOutputTokens", 4096}}}}));
    EXPECT_EQ(lines_without_times(run.err),
              (std::vector<std::string>{
                  "[API] analyze_with_claude: app=\"Figma\" title=\"Board\"",
                  "[API] category resolved, persona ready, preferred_model=gemini",
                  "[API] provider=gemini (preferred=gemini) image\u22480KB",
                  "[API] gemini status: 200 OK (Nms)",
                  "[API] gemini complete: 13 chars, total Nms",
              }));
}

TEST_F(Providers, HostedServiceWhenSignedInEvenWithKeys) {
    LoopbackServer hosted([](const RecordedRequest&) {
        return stream(sse({R"({"type":"delta","text":"A"})", R"({"type":"delta","text":"B"})", R"({"type":"done"})",
                           R"({"type":"delta","text":"never"})"}),
                      3);
    });
    LoopbackServer anthropic([](const RecordedRequest&) { return stream(kAnthropicStream); });
    setting("backend_url", hosted.base_url());
    setting("anthropic_url", anthropic.base_url());
    h.state.api_key.set("sk-ant-unused");
    h.state.refresh_token.set("refresh");
    h.state.id_token.set(IdToken{"id-token-1", unix_now() + 600});

    auto run = this->run(analyze_args("1Password", "Vault"));  // no privacy list on this path
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(run.events, (std::vector<Json>{event_delta("A"), event_delta("B"), event_done("AB")}));
    EXPECT_EQ(run.answering, (std::vector<Json>{event_answering("hosted", "", hosted.base_url())}));
    EXPECT_TRUE(anthropic.requests().empty());

    const auto r = hosted.requests().at(0);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/analyze");
    EXPECT_EQ(r.header("authorization"), "Bearer id-token-1");
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("user-agent"), "");
    EXPECT_EQ(r.body,
              R"({"base64_image":"iVBORw0KGgo=","app_name":"1Password","window_title":"Vault",)"
              R"("user_question":null,"language":null})");
    EXPECT_EQ(lines(run.err),
              (std::vector<std::string>{"[API] analyze_with_claude: app=\"1Password\" title=\"Vault\"",
                                        "[API] hosted analysis: POST " + hosted.base_url() + "/v1/analyze"}));
}

// A window title is anybody's text: a line end or a terminal sequence in it is written escaped,
// so it cannot forge a log line of its own.
TEST_F(Providers, TheAnalysisLineEscapesTheTitleAndAppName) {
    LoopbackServer hosted([](const RecordedRequest&) { return stream(sse({R"({"type":"done","full_text":"A"})"})); });
    setting("backend_url", hosted.base_url());
    h.state.refresh_token.set("refresh");
    h.state.id_token.set(IdToken{"id-token-1", unix_now() + 600});

    auto run = this->run(analyze_args("Mail\" x=\"1", "Inbox\n[API] provider=forged\r\x1b[2J\tend \\n"));
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(
        lines(run.err),
        (std::vector<std::string>{
            R"([API] analyze_with_claude: app="Mail\" x=\"1" title="Inbox\n[API] provider=forged\r\x1b[2J\tend \\n")",
            "[API] hosted analysis: POST " + hosted.base_url() + "/v1/analyze"}));
}

TEST_F(Providers, DebugModeReturnsThePromptsWithoutNetwork) {
    h.state.debug_mode.set(true);
    Json args = analyze_args("Preview", "x");
    args["request"]["language"] = "";
    auto run = this->run(args);
    ASSERT_TRUE(run.outcome.ok);
    const std::string text = debug_text(system_for("Preview", "x"), user_message("Preview", "x", std::nullopt));
    EXPECT_EQ(run.events, (std::vector<Json>{event_delta(text), event_done(text)}));
    EXPECT_EQ(run.out, text + "\n");
    EXPECT_EQ(lines(run.err).back(), "[API] debug mode \u2014 skipping API call, returning prompts");
}

TEST_F(Providers, ImageSizeIsLoggedInKibibytesAndSentWhole) {
    LoopbackServer server([](const RecordedRequest&) { return stream(kOpenAiStream, 4096); });
    setting("openai_url", server.base_url());
    h.state.openai_key.set("k");
    struct Case {
        std::size_t length;
        const char* kb;
    };
    for (const Case c : {Case{4096, "3"}, Case{1000, "0"}, Case{6 * 1024 * 1024, "4608"}}) {
        auto run = this->run(analyze_args("Preview", "", std::string(c.length, 'A')));
        ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
        EXPECT_EQ(lines(run.err)[2], "[API] provider=openai (preferred=claude) image\u2248" + std::string(c.kb) + "KB");
        const Json body = Json::parse(server.requests().back().body);
        EXPECT_EQ(body["messages"][1]["content"][0]["image_url"]["url"].get<std::string>().size(),
                  c.length + std::string("data:image/png;base64,").size());
    }
}

TEST_F(Providers, ChoiceFollowsPreferenceThenKeyOrder) {
    struct Case {
        std::string preferred;
        HeldKeys keys;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"aiand", {false, true, true, false}, "openai"},   {"gemini", {true, false, true, false}, "gemini"},
        {"claude", {false, true, false, true}, "openai"},  {"", {false, false, false, true}, "aiand"},
        {"aiand", {true, true, true, true}, "aiand"},      {"openai", {true, true, false, false}, "openai"},
        {"Gemini", {true, false, true, false}, "claude"},  // exact, case-sensitive
        {"mistral", {false, false, true, true}, "gemini"}, {"claude", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_provider(c.preferred, c.keys), c.chosen) << c.preferred;

    // Through the command: a persona with an empty model and only an ai& key.
    LoopbackServer server([](const RecordedRequest&) { return stream(kOpenAiStream); });
    setting("aiand_url", server.base_url());
    setting(
        "custom_personas.json",
        R"([{"id":"1","app_name_match":"preview","display_name":"P","persona_directive":"Mine.","model":"","created_at":"t"}])");
    h.state.aiand_key.set("k");
    auto run = this->run(analyze_args("Preview", ""));
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(lines(run.err)[1], "[API] category resolved, persona ready, preferred_model=");
    EXPECT_EQ(lines(run.err)[2], "[API] provider=aiand (preferred=) image\u22480KB");
    EXPECT_EQ(Json::parse(server.requests().at(0).body)["messages"][0]["content"],
              std::string(kPromptOpening) + "Mine." + std::string(kAnswerRules));
}

TEST_F(Providers, RequestArgumentsAreCheckedByTheBridge) {
    Json args = analyze_args("Preview", "");
    args["request"].erase("base64_image");
    auto run = this->run(args);
    EXPECT_FALSE(run.outcome.ok);
    EXPECT_NE(run.outcome.error.find("base64_image"), std::string::npos);
    EXPECT_TRUE(run.events.empty());
    EXPECT_TRUE(run.err.empty());
}
