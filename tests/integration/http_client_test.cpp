// The libcurl wrapper against loopback servers.
#include <gtest/gtest.h>

#include "support/loopback_server.hpp"
#include "util/http_client.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

struct Received {
    HttpOutcome outcome;
    int head_status = 0;
    int heads = 0;
    std::vector<std::string> pieces;
};

Received send(const HttpRequest& request, HttpClientOptions options = {}, int stop_after = -1) {
    Received r;
    auto client = HttpClient::create(options);
    EXPECT_TRUE(client);
    r.outcome = client->send(
        request,
        [&](int status) {
            r.head_status = status;
            ++r.heads;
        },
        [&](std::string_view piece) {
            EXPECT_EQ(r.heads, 1);  // the head always comes first
            r.pieces.emplace_back(piece);
            return static_cast<int>(r.pieces.size()) == stop_after ? BodyAction::stop : BodyAction::more;
        });
    return r;
}

}  // namespace

TEST(HttpClient, StreamsTheBodyAsItArrives) {
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply r;
        r.status = 201;
        r.chunks = {"a", "b", "c"};
        return r;
    });
    HttpRequest request;
    request.url = server.base_url() + "/x";
    request.headers = {{"content-type", "application/json"}, {"X-Custom", "1"}};
    request.body = R"({"k":1})";
    auto r = send(request);
    EXPECT_TRUE(r.outcome.ok()) << r.outcome.error;
    EXPECT_EQ(r.head_status, 201);
    EXPECT_EQ(r.outcome.status, 201);
    std::string body;
    for (const auto& p : r.pieces) body += p;
    EXPECT_EQ(body, "abc");
    const auto rec = server.requests().at(0);
    EXPECT_EQ(rec.method, "POST");
    EXPECT_EQ(rec.body, R"({"k":1})");
    EXPECT_EQ(rec.header("x-custom"), "1");
    EXPECT_EQ(rec.header("user-agent"), "");  // none unless asked
    EXPECT_EQ(rec.header("expect"), "");

    HttpClientOptions with_agent;
    with_agent.user_agent = "Vistrel/1.0.0";
    send(request, with_agent);
    EXPECT_EQ(server.requests().at(1).header("user-agent"), "Vistrel/1.0.0");
}

TEST(HttpClient, StoppingEarlyIsANormalEnd) {
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply r;
        r.chunks = split_every(std::string(64, 'x'), 1);
        r.hold = false;
        return r;
    });
    HttpRequest request;
    request.url = server.base_url();
    auto r = send(request, {}, 1);
    EXPECT_TRUE(r.outcome.ok()) << r.outcome.error;
    EXPECT_EQ(r.pieces.size(), 1u);
}

TEST(HttpClient, FailuresAreSortedAndScrubbed) {
    const std::string secret = "SECRET-in-the-query";
    HttpRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/p?key=" + secret;
    refused.secrets = {secret};
    auto r = send(refused);
    EXPECT_EQ(r.outcome.kind, HttpOutcome::Kind::send_failed);
    EXPECT_FALSE(r.outcome.error.empty());
    EXPECT_EQ(r.outcome.error.find(secret), std::string::npos) << r.outcome.error;
    EXPECT_EQ(r.heads, 0);

    LoopbackServer cut([](const RecordedRequest&) {
        ScriptedReply reply;
        reply.chunks = {"partial"};
        reply.cut_off = true;
        return reply;
    });
    HttpRequest request;
    request.url = cut.base_url();
    auto broken = send(request);
    EXPECT_EQ(broken.outcome.kind, HttpOutcome::Kind::stream_failed);
    EXPECT_EQ(broken.head_status, 200);
}

TEST(HttpClient, GivesUpAfterAStallWithNoBytes) {
    LoopbackServer silent([](const RecordedRequest&) {
        ScriptedReply r;
        r.hold = true;
        return r;
    });
    HttpRequest request;
    request.url = silent.base_url();
    HttpClientOptions options;
    options.stall_timeout = std::chrono::seconds(1);
    auto r = send(request, options);
    EXPECT_EQ(r.outcome.kind, HttpOutcome::Kind::send_failed);
    EXPECT_EQ(r.heads, 0);
    silent.release();
}
