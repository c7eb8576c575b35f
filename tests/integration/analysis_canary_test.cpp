// Whole analyses with canary keys and tokens, against servers that echo them back in every way they
// can: no canary may appear in anything printed, in any event or in any error text.
#include <gtest/gtest.h>

#include "auth/session.hpp"
#include "support/analysis_fixture.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

const std::vector<std::string> kCanaries = {
    "sk-ant-CANARY-anthropic-0001",
    "sk-CANARY-openai-0002",
    "AIzaCANARY-gemini-0003",
    "aiand-CANARY-0004",
    "CANARY-refresh-token-5",
    "CANARY-id-token.payload.6",
    "CANARYwebApiKey0000000000000000000007",
};

// Echoes whatever credential the request carried in a failure body.
ScriptedReply echo_failure(const RecordedRequest& r, int status) {
    ScriptedReply reply;
    reply.status = status;
    std::string echoed = r.header("x-api-key") + " " + r.header("authorization") + " " +
        (r.query.count("key") ? r.query.at("key") : "") + " " + r.body.substr(0, 200);
    reply.chunks = {"rejected: " + echoed};
    return reply;
}

}  // namespace

class Canary : public ::testing::Test, public AnalysisHarness {
protected:
    std::string seen;  // everything printed, every event and every error of every run

    void run_and_collect() {
        auto run = this->run(analyze_args("Preview", "window"));
        seen += run.err + run.out + run.outcome.error + run.outcome.value.dump();
        for (const auto& e : run.events) seen += e.dump();
    }
    void own_keys() {
        h.state.api_key.set(kCanaries[0]);
        h.state.openai_key.set(kCanaries[1]);
        h.state.gemini_key.set(kCanaries[2]);
        h.state.aiand_key.set(kCanaries[3]);
    }
};

TEST_F(Canary, NoKeyOrTokenLeaksOnAnyPath) {
    const std::string closed = "http://127.0.0.1:" + std::to_string(closed_port());
    struct Provider {
        const char* url_file;
        const char* only;  // the one key slot left, by file name
    };
    const Provider providers[] = {{"anthropic_url", "api_key"},
                                  {"openai_url", "openai_key"},
                                  {"gemini_url", "gemini_key"},
                                  {"aiand_url", "aiand_key"}};
    auto keep_only = [&](const char* which) {
        own_keys();
        if (std::string(which) != "api_key") h.state.api_key.set(std::nullopt);
        if (std::string(which) != "openai_key") h.state.openai_key.set(std::nullopt);
        if (std::string(which) != "gemini_key") h.state.gemini_key.set(std::nullopt);
        if (std::string(which) != "aiand_key") h.state.aiand_key.set(std::nullopt);
    };

    for (const auto& p : providers) {
        // Rejected with the credential echoed, refused connection, malformed base URL, stream cut.
        for (int status : {401, 500}) {
            LoopbackServer server([&](const RecordedRequest& r) { return echo_failure(r, status); });
            setting(p.url_file, server.base_url());
            keep_only(p.only);
            run_and_collect();
        }
        for (const std::string& url :
             {closed, std::string("http://127.0.0.1:99999"), std::string("notascheme://x y")}) {
            setting(p.url_file, url);
            keep_only(p.only);
            run_and_collect();
        }
        LoopbackServer cut([](const RecordedRequest&) {
            ScriptedReply r;
            r.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"x\"}}]}\n\n", "{\"candidates\""};
            r.cut_off = true;
            return r;
        });
        setting(p.url_file, cut.base_url());
        keep_only(p.only);
        run_and_collect();
    }

    // Debug mode prints prompts, never keys.
    own_keys();
    h.state.debug_mode.set(true);
    run_and_collect();
    h.state.debug_mode.set(false);

    // The hosted path with a refresh through the token endpoint, then its failures.
    LoopbackServer token([](const RecordedRequest& r) {
        ScriptedReply reply;
        reply.content_type = "application/json";
        reply.chunks = {
            Json{{"id_token", kCanaries[5]}, {"refresh_token", kCanaries[4]}, {"expires_in", "3600"}}.dump()};
        (void)r;
        return reply;
    });
    LoopbackServer hosted([](const RecordedRequest& r) { return echo_failure(r, 500); });
    setting("token_url", token.base_url());
    setting("token_api_key", kCanaries[6]);
    setting("backend_url", hosted.base_url());
    h.state.refresh_token.set(kCanaries[4]);
    run_and_collect();  // refresh, then a 500 that echoes the id token
    ASSERT_EQ(token.requests().size(), 1u);
    EXPECT_EQ(hosted.requests().at(0).header("authorization"), "Bearer " + kCanaries[5]);

    LoopbackServer hosted_401([](const RecordedRequest& r) { return echo_failure(r, 401); });
    setting("backend_url", hosted_401.base_url());
    run_and_collect();

    // Token endpoint failures that echo the refresh token and the web API key.
    LoopbackServer token_fails([](const RecordedRequest& r) { return echo_failure(r, 503); });
    setting("token_url", token_fails.base_url());
    h.state.id_token.set(std::nullopt);
    run_and_collect();
    setting("token_url", closed);
    run_and_collect();
    setting("token_url", "http://127.0.0.1:99999");
    run_and_collect();

    ASSERT_FALSE(seen.empty());
    for (const auto& canary : kCanaries) EXPECT_EQ(seen.find(canary), std::string::npos) << canary;
    // Also no fragment long enough to identify a key.
    EXPECT_EQ(seen.find("CANARY"), std::string::npos) << seen.substr(seen.find("CANARY") - 200, 400);
}
