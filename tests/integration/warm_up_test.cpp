// The overlay's warm-up against an HTTPS server on loopback: the connection it opens carries the
// analysis and its follow-up, with no other handshake.
#include <gtest/gtest.h>

#include "analysis/analysis.hpp"
#include "analysis/warm_up.hpp"
#include "auth/session.hpp"
#include "bridge/command.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_loopback_server.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

const std::string kAnthropicStream =
    sse({R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Answer."}})",
         R"({"type":"message_stop"})"});
const std::string kGeminiAnswer = R"({"candidates":[{"content":{"parts":[{"text":"Answer."}]}}]})";
const std::string kHostedStream = sse({R"({"type":"delta","text":"Answer."})", R"({"type":"done"})"});

ScriptedReply reply(const std::string& body, const char* type = "text/event-stream") {
    ScriptedReply r;
    r.content_type = type;
    r.chunks = {body};
    return r;
}

// Answers a HEAD with an empty 404 (as a provider's root does), any other request with `body`.
LoopbackServer::Script provider(const std::string& body, const char* type = "text/event-stream") {
    return [body, type](const RecordedRequest& r) {
        if (r.method != "HEAD") return reply(body, type);
        ScriptedReply not_found;
        not_found.status = 404;
        return not_found;
    };
}

AnalyzeRequest first_question(const std::string& app = "Preview") {
    AnalyzeRequest request;
    request.base64_image = "iVBORw0KGgo=";
    request.app_name = app;
    request.window_title = "Doc";
    return request;
}

AnalyzeRequest follow_up(const std::string& app = "Preview") {
    AnalyzeRequest request = first_question(app);
    request.user_question = "And in French?";
    request.conversation = {ConversationTurn{std::nullopt, "Answer."}};
    return request;
}

// The analysis' own client factory, trusting the test server's certificate as well.
AnalysisOptions trusting(const std::string& certificate_pem) {
    AnalysisOptions options;
    options.make_client = [certificate_pem](HttpClientOptions client) {
        client.trusted_ca_pem = certificate_pem;
        return HttpClient::create(std::move(client));
    };
    return options;
}

}  // namespace

class WarmUp : public ::testing::Test {
protected:
    TempDataHome home;
    AppState state;

    void setting(const std::string& file, const std::string& value) { write_raw(home.file(file), value); }

    // Runs one analysis; its last event.
    Json analyze_last_event(const AnalyzeRequest& request, const AnalysisOptions& options) {
        CollectingChannel channel;
        try {
            analyze(state, request, channel, options);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "analysis failed: " << e.what();
        }
        const auto events = channel.messages();
        return events.empty() ? Json() : events.back();
    }

    void TearDown() override { close_idle_connections(); }
};

const Json kDone = Json{{"type", "done"}, {"full_text", "Answer."}};

TEST_F(WarmUp, OneHandshakeCarriesTheAnalysisAndItsFollowUp) {
    TlsLoopbackServer server(provider(kAnthropicStream));
    setting("anthropic_url", server.base_url());
    state.api_key.set("sk-ant-secret");
    const auto options = trusting(server.certificate_pem());

    warm_up_backend(state, "Preview", "Doc", options);
    EXPECT_EQ(server.handshakes(), 1u);  // made before the analysis

    EXPECT_EQ(analyze_last_event(first_question(), options), kDone);
    EXPECT_EQ(analyze_last_event(follow_up(), options), kDone);
    EXPECT_EQ(server.handshakes(), 1u);
    EXPECT_EQ(server.connections_used(), 1u);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    const RecordedRequest& head = requests[0].request;
    EXPECT_EQ(head.method, "HEAD");
    EXPECT_EQ(head.path, "/");
    EXPECT_TRUE(head.query.empty());
    EXPECT_EQ(head.header("x-api-key"), "");
    EXPECT_EQ(head.header("authorization"), "");
    EXPECT_EQ(requests[1].request.path, "/v1/messages");
    EXPECT_EQ(requests[1].request.header("x-api-key"), "sk-ant-secret");
    EXPECT_EQ(requests[2].request.path, "/v1/messages");
}

TEST_F(WarmUp, GeminiKeyStaysOutOfTheWarmUp) {
    TlsLoopbackServer server(provider(kGeminiAnswer, "application/json"));
    setting("gemini_url", server.base_url());
    state.gemini_key.set("AIza-secret");
    const auto options = trusting(server.certificate_pem());

    warm_up_backend(state, "Figma", "Board", options);
    EXPECT_EQ(analyze_last_event(first_question("Figma"), options), kDone);
    EXPECT_EQ(server.handshakes(), 1u);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request.method, "HEAD");
    EXPECT_EQ(requests[0].request.path, "/");
    EXPECT_TRUE(requests[0].request.query.empty());
    EXPECT_EQ(requests[1].request.query.at("key"), "AIza-secret");
}

TEST_F(WarmUp, SignedInWarmsTheHostedServiceForEveryApplication) {
    TlsLoopbackServer hosted(provider(kHostedStream));
    TlsLoopbackServer anthropic(provider(kAnthropicStream));
    setting("backend_url", hosted.base_url());
    setting("anthropic_url", anthropic.base_url());
    state.api_key.set("sk-ant-unused");
    state.refresh_token.set("refresh");
    state.id_token.set(IdToken{"id-token-1", unix_now() + 600});
    const auto options = trusting(hosted.certificate_pem());

    // The hosted service answers over a privacy-listed application too, so it is warmed there.
    warm_up_backend(state, "1Password", "Vault", options);
    EXPECT_EQ(analyze_last_event(first_question("1Password"), options), kDone);
    EXPECT_EQ(hosted.handshakes(), 1u);
    EXPECT_EQ(anthropic.handshakes(), 0u);
    const auto requests = hosted.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].request.header("authorization"), "");
    EXPECT_EQ(requests[1].request.path, "/v1/analyze");
}

TEST_F(WarmUp, OpensNothingWhenNoRequestWouldFollow) {
    TlsLoopbackServer server(provider(kAnthropicStream));
    setting("anthropic_url", server.base_url());
    const auto options = trusting(server.certificate_pem());

    warm_up_backend(state, "Preview", "Doc", options);  // no key
    state.api_key.set("sk-ant-secret");
    warm_up_backend(state, "1Password", "Vault", options);  // privacy list
    state.debug_mode.set(true);
    warm_up_backend(state, "Preview", "Doc", options);
    state.debug_mode.set(false);
    setting("local_only", "1");  // only the local model, which is not set up
    warm_up_backend(state, "Preview", "Doc", options);

    EXPECT_EQ(server.handshakes(), 0u);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(WarmUp, LocalOnlyWarmsTheLocalServer) {
    TlsLoopbackServer local(provider(kAnthropicStream));
    TlsLoopbackServer anthropic(provider(kAnthropicStream));
    setting("local_url", local.base_url());
    setting("local_model", "llava:13b");
    setting("local_only", "1");
    setting("anthropic_url", anthropic.base_url());
    state.api_key.set("sk-ant-secret");
    state.refresh_token.set("refresh");  // signed in, yet only the local model may be used

    warm_up_backend(state, "Preview", "Doc", trusting(local.certificate_pem()));
    EXPECT_EQ(local.handshakes(), 1u);
    EXPECT_EQ(anthropic.handshakes(), 0u);
}

TEST_F(WarmUp, AFailedWarmUpLeavesTheAnalysisItsOwnConnection) {
    const int port = closed_port();
    // User information and a query in the setting must not reach the log.
    setting("anthropic_url", "https://user:pw-secret@127.0.0.1:" + std::to_string(port) + "/base?token=q-secret");
    state.api_key.set("sk-ant-secret");

    ::testing::internal::CaptureStderr();
    warm_up_backend(state, "Preview", "Doc");
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("[API] warm-up of https://127.0.0.1:" + std::to_string(port) + " failed"), std::string::npos)
        << log;
    for (const char* secret : {"pw-secret", "q-secret", "sk-ant-secret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << log;

    // The server comes up after the failed warm-up; the analysis connects by itself.
    TlsLoopbackServer server(provider(kAnthropicStream), 32, port);
    setting("anthropic_url", server.base_url());
    const auto options = trusting(server.certificate_pem());
    EXPECT_EQ(analyze_last_event(first_question(), options), kDone);
    EXPECT_EQ(server.handshakes(), 1u);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].request.method, "POST");
}

TEST_F(WarmUp, AnUntrustedServerIsRefusedAndTheAnalysisFailsCleanly) {
    TlsLoopbackServer server(provider(kAnthropicStream));
    setting("anthropic_url", server.base_url());
    state.api_key.set("sk-ant-secret");

    // The application's own clients keep the system's store: the self-signed certificate fails.
    ::testing::internal::CaptureStderr();
    warm_up_backend(state, "Preview", "Doc");
    CollectingChannel channel;
    EXPECT_THROW(analyze(state, first_question(), channel, {}), CommandError);
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(log.find("sk-ant-secret"), std::string::npos) << log;
}
