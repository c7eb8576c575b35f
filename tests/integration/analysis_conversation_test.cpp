// Follow-up questions, the model settings and the local model server, against loopback servers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "analysis/analysis.hpp"
#include "analysis/app_context.hpp"
#include "analysis/prompts.hpp"
#include "auth/session.hpp"
#include "support/analysis_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

const std::string kChatStream = sse({R"({"choices":[{"delta":{"content":"Second."}}]})", "[DONE]"});
const std::string kAnthropicStream =
    sse({R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Second."}})",
         R"({"type":"message_stop"})"});

ScriptedReply reply(int status, const std::string& body, const char* type = "text/event-stream") {
    ScriptedReply r;
    r.status = status;
    r.content_type = type;
    r.chunks = {body};
    return r;
}

std::string system_for(const char* app) {
    TempDataHome none;
    return system_prompt(resolve(app, "Doc")->persona_directive, std::nullopt);
}

// A follow-up: the default first answer, one typed question and its answer, then a new question.
Json follow_up_args(const char* app = "Preview") {
    Json args = analyze_args(app, "Doc");
    args["request"]["user_question"] = "And in French?";
    args["request"]["conversation"] = Json::array({
        Json{{"question", nullptr}, {"answer", "First answer."}},
        Json{{"question", "Explain more simply"}, {"answer", "Simpler."}},
    });
    return args;
}

Json text_message(const char* role, const std::string& text) { return Json{{"role", role}, {"content", text}}; }

}  // namespace

class Conversation : public ::testing::Test, public AnalysisHarness {};

TEST_F(Conversation, AnthropicGetsTheTurnsInOrderWithThePictureOnlyFirst) {
    LoopbackServer server([](const RecordedRequest&) { return reply(200, kAnthropicStream); });
    setting("anthropic_url", server.base_url());
    h.state.api_key.set("sk-ant-test");
    auto run = this->run(follow_up_args());
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(run.events.back(), event_done("Second."));

    const Json body = Json::parse(server.requests().at(0).body);
    const Json image =
        Json::parse(R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}})");
    const Json first_text = {{"type", "text"}, {"text", user_message("Preview", "Doc", std::nullopt)}};
    EXPECT_EQ(body["system"], system_for("Preview"));
    EXPECT_EQ(body["messages"],
              Json::array({
                  Json{{"role", "user"}, {"content", Json::array({image, first_text})}},
                  text_message("assistant", "First answer."),
                  text_message("user", "Explain more simply"),
                  text_message("assistant", "Simpler."),
                  text_message("user", "And in French?"),
              }));
}

TEST_F(Conversation, ChatCompletionsProvidersGetTheTurnsAfterTheSystemPrompt) {
    struct Case {
        const char* url_file;
        const char* key_file;  // "" for a slot
        Slot<std::optional<std::string>> AppState::*slot;
        const char* model;
    };
    const Case cases[] = {
        {"openai_url", "", &AppState::openai_key, "gpt-4o"},
        {"aiand_url", "", &AppState::aiand_key, "google/gemma-4-31b-it"},
        {"local_url", "local_model", nullptr, "llava:13b"},
    };
    for (const auto& c : cases) {
        LoopbackServer server([](const RecordedRequest&) { return reply(200, kChatStream); });
        setting(c.url_file, server.base_url());
        if (c.slot)
            (h.state.*c.slot).set("key");
        else
            setting(c.key_file, c.model);
        auto run = this->run(follow_up_args());
        if (c.slot)
            (h.state.*c.slot).set(std::nullopt);
        else
            std::filesystem::remove(home.file("local_url"));
        ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
        EXPECT_EQ(run.events.back(), event_done("Second."));

        const Json body = Json::parse(server.requests().at(0).body);
        EXPECT_EQ(body["model"], c.model);
        const Json user = {
            {"role", "user"},
            {"content",
             Json::array({
                 Json::parse(R"({"type":"image_url","image_url":{"url":"data:image/png;base64,iVBORw0KGgo="}})"),
                 Json{{"type", "text"}, {"text", user_message("Preview", "Doc", std::nullopt)}},
             })}};
        EXPECT_EQ(body["messages"],
                  Json::array({
                      text_message("system", system_for("Preview")),
                      user,
                      text_message("assistant", "First answer."),
                      text_message("user", "Explain more simply"),
                      text_message("assistant", "Simpler."),
                      text_message("user", "And in French?"),
                  }))
            << c.url_file;
    }
}

TEST_F(Conversation, GeminiNamesTheTurnsUserAndModel) {
    LoopbackServer server([](const RecordedRequest&) {
        return reply(200, R"({"candidates":[{"content":{"parts":[{"text":"Second."}]}}]})", "application/json");
    });
    setting("gemini_url", server.base_url());
    h.state.gemini_key.set("AIza-test");
    Json args = follow_up_args();
    args["request"]["user_question"] = nullptr;  // the default instruction again
    args["request"]["conversation"][0]["question"] = "What is it?";
    auto run = this->run(args);
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;

    const Json body = Json::parse(server.requests().at(0).body);
    const std::string first =
        system_for("Preview") + "\n\n" + user_message("Preview", "Doc", std::string("What is it?"));
    auto text = [](const char* role, const std::string& t) {
        return Json{{"role", role}, {"parts", Json::array({Json{{"text", t}}})}};
    };
    EXPECT_EQ(body,
              (Json{{"contents",
                     Json::array({
                         Json{{"role", "user"},
                              {"parts",
                               Json::array({
                                   Json{{"inline_data", Json{{"mime_type", "image/png"}, {"data", "iVBORw0KGgo="}}}},
                                   Json{{"text", first}},
                               })}},
                         text("model", "First answer."),
                         text("user", "Explain more simply"),
                         text("model", "Simpler."),
                         text("user", std::string(kDefaultInstruction)),
                     })},
                    {"generationConfig", Json{{"maxOutputTokens", 4096}}}}));
}

TEST_F(Conversation, HostedServiceGetsTheEarlierTurnsInsideTheQuestion) {
    LoopbackServer hosted([](const RecordedRequest&) { return reply(200, sse({R"({"type":"done"})"})); });
    setting("backend_url", hosted.base_url());
    h.state.refresh_token.set("refresh");
    h.state.id_token.set(IdToken{"id-token-1", unix_now() + 600});
    auto run = this->run(follow_up_args());
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    const std::string question =
        "Earlier in this conversation about the same selection:\n\nQuestion: " + std::string(kDefaultInstruction) +
        "\nAnswer: First answer.\n\nQuestion: Explain more simply\nAnswer: Simpler."
        "\n\nNow answer this question: And in French?";
    EXPECT_EQ(hosted.requests().at(0).body,
              R"({"base64_image":"iVBORw0KGgo=","app_name":"Preview","window_title":"Doc","user_question":)" +
                  Json(question).dump() + R"(,"language":null})");

    // A quick action that repeats the default instruction, and a first question: as they stand.
    Json again = follow_up_args();
    again["request"]["user_question"] = nullptr;
    ASSERT_TRUE(this->run(again).outcome.ok);
    EXPECT_TRUE(Json::parse(hosted.requests().at(1).body)["user_question"].get<std::string>().ends_with(
        "\n\nNow answer this question: " + std::string(kDefaultInstruction)));
    ASSERT_TRUE(this->run(analyze_args("Preview", "Doc")).outcome.ok);
    EXPECT_EQ(Json::parse(hosted.requests().at(2).body)["user_question"], nullptr);
}

TEST_F(Conversation, DebugModeShowsEveryTurn) {
    h.state.debug_mode.set(true);
    auto run = this->run(follow_up_args());
    ASSERT_TRUE(run.outcome.ok);
    const std::string text = debug_text(system_for("Preview"), user_message("Preview", "Doc", std::nullopt)) +
        "\n\nASSISTANT:\nFirst answer.\n\nUSER:\nExplain more simply"
        "\n\nASSISTANT:\nSimpler.\n\nUSER:\nAnd in French?";
    EXPECT_EQ(run.events, (std::vector<Json>{event_delta(text), event_done(text)}));
}

TEST_F(Conversation, AnEmptyConversationIsASingleQuestion) {
    LoopbackServer server([](const RecordedRequest&) { return reply(200, kChatStream); });
    setting("openai_url", server.base_url());
    h.state.openai_key.set("key");
    Json plain = analyze_args("Preview", "Doc");
    Json empty = plain;
    empty["request"]["conversation"] = Json::array();
    ASSERT_TRUE(this->run(plain).outcome.ok);
    ASSERT_TRUE(this->run(empty).outcome.ok);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].body, requests[1].body);
    EXPECT_EQ(Json::parse(requests[0].body)["messages"].size(), 2u);
}

class Models : public ::testing::Test, public AnalysisHarness {};

TEST_F(Models, EachProviderSendsItsChosenModelAndFallsBackToTheDefault) {
    struct Case {
        const char* url_file;
        const char* model_file;
        Slot<std::optional<std::string>> AppState::*slot;
        const char* default_model;
    };
    const Case cases[] = {
        {"anthropic_url", "anthropic_model", &AppState::api_key, "claude-opus-4-8"},
        {"openai_url", "openai_model", &AppState::openai_key, "gpt-4o"},
        {"aiand_url", "aiand_model", &AppState::aiand_key, "google/gemma-4-31b-it"},
        {"gemini_url", "gemini_model", &AppState::gemini_key, "gemini-2.0-flash"},
    };
    for (const auto& c : cases) {
        const bool gemini = std::string(c.model_file) == "gemini_model";
        LoopbackServer server([&](const RecordedRequest&) {
            if (gemini) return reply(200, R"({"candidates":[]})", "application/json");
            return reply(200, std::string(c.model_file) == "anthropic_model" ? kAnthropicStream : kChatStream);
        });
        setting(c.url_file, server.base_url());
        (h.state.*c.slot).set("key");
        // Each stored value, and the model that the request then names.
        const std::pair<const char*, std::string> values[] = {
            {nullptr, c.default_model}, {"  my-model-2\n", "my-model-2"}, {" \n", c.default_model}};
        for (const auto& [stored, expected] : values) {
            if (stored) setting(c.model_file, stored);
            ASSERT_TRUE(this->run(analyze_args("Preview", "Doc")).outcome.ok) << c.model_file;
            const auto r = server.requests().back();
            if (gemini) {
                EXPECT_EQ(r.path, "/v1beta/models/" + expected + ":generateContent");
                EXPECT_FALSE(Json::parse(r.body).contains("model"));
            } else {
                EXPECT_EQ(Json::parse(r.body)["model"], expected) << c.model_file;
            }
        }
        (h.state.*c.slot).set(std::nullopt);
    }
}

TEST_F(Models, SettingsCommandsStoreTrimmedAndRestoreTheDefault) {
    auto settings = h.call("get_model_settings");
    ASSERT_TRUE(settings.ok);
    EXPECT_EQ(settings.value,
              Json::parse(R"({"claude":{"model":null,"default":"claude-opus-4-8"},)"
                          R"("openai":{"model":null,"default":"gpt-4o"},)"
                          R"("gemini":{"model":null,"default":"gemini-2.0-flash"},)"
                          R"("aiand":{"model":null,"default":"google/gemma-4-31b-it"}})"));
    ASSERT_TRUE(h.call("set_model_setting", Json{{"provider", "gemini"}, {"model", " gemini-2.5-pro \n"}}).ok);
    EXPECT_EQ(slurp(home.file("gemini_model")), "gemini-2.5-pro");
    EXPECT_EQ(h.call("get_model_settings").value["gemini"]["model"], "gemini-2.5-pro");
    ASSERT_TRUE(h.call("set_model_setting", Json{{"provider", "gemini"}, {"model", "  "}}).ok);
    EXPECT_FALSE(std::filesystem::exists(home.file("gemini_model")));
    auto bad = h.call("set_model_setting", Json{{"provider", "local"}, {"model", "x"}});
    EXPECT_EQ(bad.error, "Unknown provider: local");
}

TEST_F(Models, AGeminiModelIsOnePathSegment) {
    LoopbackServer server(
        [](const RecordedRequest&) { return reply(200, R"({"candidates":[]})", "application/json"); });
    setting("gemini_url", server.base_url());
    setting("gemini_model", "a/b?c");
    h.state.gemini_key.set("AIza-test");
    ASSERT_TRUE(this->run(analyze_args("Preview", "Doc")).outcome.ok);
    // Sent percent-encoded: the server decodes the path, and the "?" did not start the query.
    EXPECT_EQ(server.requests().at(0).path, "/v1beta/models/a/b?c:generateContent");
    EXPECT_EQ(server.requests().at(0).query, (std::map<std::string, std::string>{{"key", "AIza-test"}}));
}

class LocalModel : public ::testing::Test, public AnalysisHarness {
public:
    LoopbackServer server{[](const RecordedRequest& r) {
        if (r.path == "/v1/models")
            return reply(200, R"({"object":"list","data":[{"id":"llava:13b","object":"model"},{"id":"qwen2.5vl"}]})",
                         "application/json");
        return reply(200, kChatStream);
    }};
    void set_up_local() {
        setting("local_url", server.base_url());
        setting("local_model", "llava:13b");
    }
};

TEST_F(LocalModel, SendsTheKeyOnlyWhenOneIsStored) {
    set_up_local();
    auto run = this->run(analyze_args("Preview", "Doc"));
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(run.events.back(), event_done("Second."));
    auto r = server.requests().at(0);
    EXPECT_EQ(r.path, "/v1/chat/completions");
    EXPECT_EQ(r.header("authorization"), "");
    EXPECT_EQ(r.header("user-agent"), "Vistrel/1.0.0");
    EXPECT_EQ(lines_without_times(run.err)[2], "[API] provider=local (preferred=claude) image\u22480KB");
    EXPECT_EQ(lines_without_times(run.err)[3], "[API] local model=llava:13b");

    ASSERT_TRUE(h.call("set_local_key", Json{{"key", " secret-local \n"}}).ok);
    ASSERT_TRUE(this->run(analyze_args("Preview", "Doc")).outcome.ok);
    EXPECT_EQ(server.requests().at(1).header("authorization"), "Bearer secret-local");
    ASSERT_TRUE(h.call("delete_local_key").ok);
    ASSERT_TRUE(this->run(analyze_args("Preview", "Doc")).outcome.ok);
    EXPECT_EQ(server.requests().at(2).header("authorization"), "");
}

TEST_F(LocalModel, AnAddressWrittenByHandIsReadAsItIsSaved) {
    setting("local_model", "llava:13b");
    for (const std::string& written : {server.base_url() + "/v1/", server.base_url() + "/v1", server.base_url() + "//",
                                       " " + server.base_url() + "/v1//\n"}) {
        setting("local_url", written);
        auto run = this->run(analyze_args("Preview", "Doc"));
        ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
        EXPECT_EQ(server.requests().back().path, "/v1/chat/completions") << written;
        EXPECT_EQ(h.call("get_local_settings").value["url"], server.base_url()) << written;
    }
    // The OpenAI-compatible override files are read the same way.
    std::filesystem::remove(home.file("local_url"));
    setting("openai_url", server.base_url() + "/v1/");
    h.state.openai_key.set("k");
    ASSERT_TRUE(this->run(analyze_args("Slack", "general")).outcome.ok);
    EXPECT_EQ(server.requests().back().path, "/v1/chat/completions");
}

TEST_F(LocalModel, ComesLastInTheFallbackOrderUnlessPreferred) {
    const HeldKeys only_local{false, false, false, false, true};
    EXPECT_EQ(choose_provider("claude", only_local), "local");
    EXPECT_EQ(choose_provider("local", {false, false, true, true, true}), "local");
    EXPECT_EQ(choose_provider("claude", {false, false, false, true, true}), "aiand");
    EXPECT_EQ(choose_provider("local", {true, false, false, false, false}), "claude");

    // Half set up (no model): not a held key.
    setting("local_url", server.base_url());
    auto run = this->run(analyze_args("Preview", "Doc"));
    EXPECT_EQ(run.outcome.error, kNoKeyMessage);

    // A persona that prefers it, with an OpenAI key held too.
    setting("local_model", "llava:13b");
    setting(
        "custom_personas.json",
        R"([{"id":"1","app_name_match":"preview","display_name":"P","persona_directive":"Mine.","model":"local","created_at":"t"}])");
    h.state.openai_key.set("k");
    run = this->run(analyze_args("Preview", "Doc"));
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(lines(run.err)[2], "[API] provider=local (preferred=local) image\u22480KB");
}

TEST_F(LocalModel, OnlyLocalSendsEverythingThereOrFailsClearly) {
    LoopbackServer hosted([](const RecordedRequest&) { return reply(200, sse({R"({"type":"done"})"})); });
    LoopbackServer openai([](const RecordedRequest&) { return reply(200, kChatStream); });
    setting("backend_url", hosted.base_url());
    setting("openai_url", openai.base_url());
    setting("local_only", "1");
    h.state.openai_key.set("k");
    h.state.refresh_token.set("refresh");
    h.state.id_token.set(IdToken{"id-token-1", unix_now() + 600});

    auto run = this->run(analyze_args("Slack", "general"));  // prefers OpenAI
    EXPECT_EQ(run.outcome.error, kLocalNotSetUpMessage);
    EXPECT_EQ(run.events, (std::vector<Json>{event_error(kLocalNotSetUpMessage)}));

    set_up_local();
    run = this->run(analyze_args("Slack", "general"));
    ASSERT_TRUE(run.outcome.ok) << run.outcome.error;
    EXPECT_EQ(server.requests().size(), 1u);

    // The privacy list still refuses password managers.
    run = this->run(analyze_args("1Password", "Vault"));
    EXPECT_EQ(run.outcome.error, "PRIVACY_BLOCKED");
    EXPECT_TRUE(hosted.requests().empty());
    EXPECT_TRUE(openai.requests().empty());
    EXPECT_EQ(server.requests().size(), 1u);

    // Without the switch, the signed-in user goes to the hosted service again.
    setting("local_only", "0");
    ASSERT_TRUE(this->run(analyze_args("Slack", "general")).outcome.ok);
    EXPECT_EQ(hosted.requests().size(), 1u);
}

TEST_F(LocalModel, ServerDownAndUnknownModelGiveClearErrors) {
    setting("local_url", "http://127.0.0.1:" + std::to_string(closed_port()));
    setting("local_model", "llava:13b");
    auto run = this->run(analyze_args("Preview", "Doc"));
    EXPECT_EQ(run.outcome.error.rfind("Request failed: ", 0), 0u) << run.outcome.error;

    LoopbackServer missing([](const RecordedRequest&) {
        return reply(404, R"({"error":{"message":"model \"nope\" not found"}})", "application/json");
    });
    setting("local_url", missing.base_url());
    setting("local_model", "nope");
    run = this->run(analyze_args("Preview", "Doc"));
    const std::string expected = R"(API error (404 Not Found): {"error":{"message":"model \"nope\" not found"}})";
    EXPECT_EQ(run.outcome.error, expected);
    EXPECT_EQ(run.events, (std::vector<Json>{event_error(expected)}));
}

TEST_F(LocalModel, SettingsCommandsAndTheModelsList) {
    auto out = h.call("get_local_settings");
    EXPECT_EQ(out.value, Json::parse(R"({"url":"","model":"","has_key":false,"only":false})"));

    ASSERT_TRUE(h.call("set_local_settings",
                       Json{{"url", " " + server.base_url() + "/v1/ "}, {"model", " llava:13b "}, {"only", true}})
                    .ok);
    EXPECT_EQ(slurp(home.file("local_url")), server.base_url());
    EXPECT_EQ(slurp(home.file("local_model")), "llava:13b");
    EXPECT_EQ(slurp(home.file("local_only")), "1");
    ASSERT_TRUE(h.call("set_local_key", Json{{"key", "lk-1"}}).ok);
    struct stat st {};
    ASSERT_EQ(stat(home.file("local_key").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    out = h.call("get_local_settings");
    EXPECT_EQ(out.value,
              Json::parse(R"({"url":")" + server.base_url() + R"(","model":"llava:13b","has_key":true,"only":true})"));

    // The list from the stored address and key, then from a typed address and key.
    out = h.call("list_local_models", Json{{"url", ""}});
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.value, Json::parse(R"(["llava:13b","qwen2.5vl"])"));
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().path, "/v1/models");
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer lk-1");
    ASSERT_TRUE(h.call("list_local_models", Json{{"url", server.base_url()}, {"key", "typed"}}).ok);
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer typed");
    ASSERT_TRUE(h.call("delete_local_key").ok);
    ASSERT_TRUE(h.call("list_local_models", Json{{"url", server.base_url()}}).ok);
    EXPECT_EQ(server.requests().back().header("authorization"), "");

    ASSERT_TRUE(h.call("set_local_settings", Json{{"url", ""}, {"model", ""}, {"only", false}}).ok);
    EXPECT_FALSE(std::filesystem::exists(home.file("local_url")));
    EXPECT_FALSE(std::filesystem::exists(home.file("local_only")));
    EXPECT_EQ(h.call("set_local_settings", Json{{"url", "localhost:11434"}, {"model", "m"}, {"only", false}}).error,
              "Invalid server address: it must begin with http:// or https://");
}

TEST_F(LocalModel, ModelsListFailures) {
    LoopbackServer not_found([](const RecordedRequest&) { return reply(404, "404 page not found", "text/plain"); });
    LoopbackServer not_a_list([](const RecordedRequest&) { return reply(200, "[]", "application/json"); });
    struct Case {
        std::string url;
        std::string error_prefix;
    } cases[] = {
        {"", "No server address: enter the address of the model server first"},
        {"http://127.0.0.1:" + std::to_string(closed_port()), "Request failed: "},
        {not_found.base_url(), "API error (404 Not Found): 404 page not found"},
        {not_a_list.base_url(), "Unexpected answer from the model server: not a list of models"},
    };
    for (const auto& c : cases) {
        auto out = h.call("list_local_models", Json{{"url", c.url}, {"key", "lk-canary"}});
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.error.rfind(c.error_prefix, 0), 0u) << out.error;
        EXPECT_EQ(out.error.find("lk-canary"), std::string::npos);
    }
}

// The stored key belongs to the origin it was saved for: an address typed or saved later gets it
// only when it is the same origin.
TEST_F(LocalModel, TheKeyGoesOnlyToTheOriginItWasSavedFor) {
    LoopbackServer other{[](const RecordedRequest&) { return reply(200, R"({"data":[]})", "application/json"); }};
    ASSERT_TRUE(
        h.call("set_local_settings", Json{{"url", server.base_url()}, {"model", "llava:13b"}, {"only", true}}).ok);
    ASSERT_TRUE(h.call("set_local_key", Json{{"key", "lk-canary"}}).ok);

    // "Test connection" with an empty key field: the stored key goes to its own server only.
    ASSERT_TRUE(h.call("list_local_models", Json{{"url", other.base_url()}, {"key", ""}}).ok);
    EXPECT_EQ(other.requests().back().header("authorization"), "");
    ASSERT_TRUE(h.call("list_local_models", Json{{"url", other.base_url()}, {"key", nullptr}}).ok);
    EXPECT_EQ(other.requests().back().header("authorization"), "");
    ASSERT_TRUE(h.call("list_local_models", Json{{"url", server.base_url() + "/v1/"}, {"key", ""}}).ok);
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer lk-canary");
    // The same server named otherwise is another origin.
    const std::string by_name = "http://localhost:" + std::to_string(server.port());
    ASSERT_TRUE(h.call("list_local_models", Json{{"url", by_name}, {"key", ""}}).ok);
    EXPECT_EQ(server.requests().back().header("authorization"), "");

    // Saving the same origin keeps the key; another origin drops it, and the next analysis there
    // goes without it.
    ASSERT_TRUE(
        h.call("set_local_settings", Json{{"url", server.base_url() + "/v1"}, {"model", "llava:13b"}, {"only", true}})
            .ok);
    EXPECT_EQ(h.call("get_local_settings").value["has_key"], true);
    ASSERT_TRUE(
        h.call("set_local_settings", Json{{"url", other.base_url()}, {"model", "llava:13b"}, {"only", true}}).ok);
    EXPECT_EQ(h.call("get_local_settings").value["has_key"], false);
    EXPECT_FALSE(std::filesystem::exists(home.file("local_key")));
    ASSERT_TRUE(this->run(analyze_args("Preview", "Doc")).outcome.ok);
    EXPECT_EQ(other.requests().back().path, "/v1/chat/completions");
    EXPECT_EQ(other.requests().back().header("authorization"), "");
    // Going back does not bring the key back: it has to be entered again.
    ASSERT_TRUE(
        h.call("set_local_settings", Json{{"url", server.base_url()}, {"model", "llava:13b"}, {"only", true}}).ok);
    EXPECT_EQ(h.call("get_local_settings").value["has_key"], false);
}

// An address changed by hand in the data directory does not take the key with it either.
TEST_F(LocalModel, AKeyIsNotSentToAnAddressWrittenByHandLater) {
    LoopbackServer other{[](const RecordedRequest&) { return reply(200, kChatStream); }};
    set_up_local();
    ASSERT_TRUE(h.call("set_local_key", Json{{"key", "lk-canary"}}).ok);
    EXPECT_EQ(slurp(home.file("local_key_origin")), "http://127.0.0.1:" + std::to_string(server.port()));
    setting("local_url", other.base_url());
    ASSERT_TRUE(this->run(analyze_args("Preview", "Doc")).outcome.ok);
    EXPECT_EQ(other.requests().at(0).header("authorization"), "");

    // A key stored without its origin (by an earlier version) belongs to the address saved with it.
    std::filesystem::remove(home.file("local_key_origin"));
    setting("local_url", server.base_url());
    ASSERT_TRUE(this->run(analyze_args("Preview", "Doc")).outcome.ok);
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer lk-canary");
    ASSERT_TRUE(
        h.call("set_local_settings", Json{{"url", other.base_url()}, {"model", "llava:13b"}, {"only", true}}).ok);
    EXPECT_FALSE(std::filesystem::exists(home.file("local_key")));

    ASSERT_TRUE(
        h.call("set_local_settings", Json{{"url", server.base_url()}, {"model", "llava:13b"}, {"only", true}}).ok);
    ASSERT_TRUE(h.call("set_local_key", Json{{"key", "lk-2"}}).ok);
    ASSERT_TRUE(h.call("delete_local_key").ok);
    EXPECT_FALSE(std::filesystem::exists(home.file("local_key")));
    EXPECT_FALSE(std::filesystem::exists(home.file("local_key_origin")));
}

// Plain http only to this machine and the local network; no credentials in the address.
TEST_F(LocalModel, AddressesThatWouldExposeThePicturesOrAPasswordAreRefused) {
    struct Case {
        std::string url;
        std::string error;  // empty: accepted
    } cases[] = {
        {"http://api.example.com:11434",
         "Invalid server address: plain http:// is only allowed to this computer or your local network; use https:// for a server elsewhere"},
        {"http://8.8.8.8", "Invalid server address: plain http:// is only allowed"},
        {"http://user:pw-canary@127.0.0.1:11434", "Invalid server address: it must not hold a user name or password"},
        {"https://pw-canary@models.example.com", "Invalid server address: it must not hold a user name or password"},
        {"https://models.example.com", ""},
        {"http://192.168.1.20:11434", ""},
        {"http://gpu-box:8080", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto saved = h.call("set_local_settings", Json{{"url", c.url}, {"model", "m"}, {"only", false}});
        if (c.error.empty()) {
            EXPECT_TRUE(saved.ok) << saved.error;
            continue;
        }
        // Refused before any connection is made (the hosts above are never contacted).
        auto listed = h.call("list_local_models", Json{{"url", c.url}, {"key", ""}});
        EXPECT_FALSE(saved.ok);
        EXPECT_EQ(saved.error.rfind(c.error, 0), 0u) << saved.error;
        EXPECT_EQ(listed.error.rfind(c.error, 0), 0u) << listed.error;
        EXPECT_EQ(saved.error.find("pw-canary"), std::string::npos);
    }
    // Written by hand: the analysis refuses it before sending anything.
    setting("local_url", "http://user:pw-canary@127.0.0.1:" + std::to_string(server.port()));
    setting("local_model", "llava:13b");
    setting("local_only", "1");
    auto run = this->run(analyze_args("Preview", "Doc"));
    EXPECT_EQ(run.outcome.error.rfind("Invalid server address: it must not hold a user name or password", 0), 0u)
        << run.outcome.error;
    EXPECT_TRUE(server.requests().empty());
}
