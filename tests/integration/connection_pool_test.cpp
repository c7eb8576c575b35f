// Connections kept between requests: the pool of idle connections, warm-ups and TLS trust,
// against loopback servers.
#include <gtest/gtest.h>

#include <thread>

#include "support/loopback_server.hpp"
#include "support/tls_loopback_server.hpp"
#include "util/http_client.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

// One chunk holds the whole body. Most handlers below pass the request path in, so an answer shows
// which request it belongs to.
ScriptedReply text(const std::string& body) {
    ScriptedReply r;
    r.content_type = "text/plain";
    r.chunks = {body};
    return r;
}

// The server's own certificate becomes the trusted CA. Without it the default options check
// against the system's store, which does not know the server, and the handshake fails.
HttpClientOptions trusting(const TlsLoopbackServer& server) {
    HttpClientOptions options;
    options.trusted_ca_pem = server.certificate_pem();
    return options;
}

// One GET with a new client; the body, or the error text.
std::string get(const std::string& url, const HttpClientOptions& options) {
    // The client lives only for this call, so a connection reused by a later get() must have been
    // kept outside the client.
    auto client = HttpClient::create(options);
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    std::string body;
    const HttpOutcome outcome = client.value->fetch(request, body);
    // The prefix lets a test tell an error from a body: rfind("failed: ", 0) tries position 0 only
    // and so gives 0 just when the text starts with it.
    return outcome.ok() ? body : "failed: " + outcome.error;
}

class ConnectionPool : public ::testing::Test {
protected:
    // Idle connections outlive the clients that opened them, so they are dropped here to keep one
    // test's connections out of the next.
    void TearDown() override { close_idle_connections(); }
};

}  // namespace

TEST(UrlOrigin, KeepsSchemeHostAndPortOnly) {
    // User information, path, query and fragment all go; an explicit port stays.
    EXPECT_EQ(url_origin("https://user:pw@api.example.com:8443/v1/x?key=k#f"), "https://api.example.com:8443");
    EXPECT_EQ(url_origin("https://generativelanguage.googleapis.com/v1beta/m:generateContent?key=AIza"),
              "https://generativelanguage.googleapis.com");
    EXPECT_EQ(url_origin("http://127.0.0.1:11434"), "http://127.0.0.1:11434");
    // The colons inside the brackets belong to the IPv6 address; only the one after the bracket
    // starts the port.
    EXPECT_EQ(url_origin("http://[::1]:8080/v1"), "http://[::1]:8080");
    // A scheme other than http or https gives no origin at all, the same as empty or unparsable
    // text, rather than an empty string.
    EXPECT_EQ(url_origin("ftp://example.com/file"), std::nullopt);
    EXPECT_EQ(url_origin(""), std::nullopt);
    EXPECT_EQ(url_origin("not a url"), std::nullopt);
}

TEST_F(ConnectionPool, RequestsOfSuccessiveClientsShareOneConnection) {
    TlsLoopbackServer server([](const RecordedRequest& r) { return text(r.path); });
    // Each get() has its whole body before the next one starts, so the connection is idle again by
    // then and free for the next client.
    for (const char* path : {"/a", "/b", "/c"}) EXPECT_EQ(get(server.base_url() + path, trusting(server)), path);
    // One handshake for three requests: the connection itself was reused, not merely a TLS session
    // resumed on a new one.
    EXPECT_EQ(server.handshakes(), 1u);
    EXPECT_EQ(server.connections_used(), 1u);
}

TEST_F(ConnectionPool, ParallelRequestsNeverShareAConnectionAtOnceAndReuseAfterwards) {
    TlsLoopbackServer server([](const RecordedRequest& r) { return text(r.path); }, 64);
    constexpr int kThreads = 4, kEach = 6;
    std::vector<std::thread> threads;
    // One counter per thread, sized before any thread starts. Each thread writes only its own
    // element and the test reads them after the joins, so no lock is needed.
    std::vector<int> answered(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The path is unique to thread and turn, such as "/2-5", so an answer handed to
                // the wrong request would not match.
                const std::string path = "/" + std::to_string(t) + "-" + std::to_string(i);
                if (get(server.base_url() + path, trusting(server)) == path) ++answered[t];
            }
        });
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(answered[t], kEach) << "thread " << t;
    // Never more connections than requests in flight at once.
    EXPECT_LE(server.handshakes(), static_cast<std::size_t>(kThreads));
    // 4 threads times 6 requests make 24, with none lost and none sent twice.
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(ConnectionPool, WarmUpSendsABareHeadToTheOriginAndLeavesItsConnection) {
    TlsLoopbackServer server([](const RecordedRequest& r) { return text(r.path); });
    auto client = HttpClient::create(trusting(server));
    const auto warmed = client.value->warm_up("https://user:pw@" + server.base_url().substr(8) + "/v1/x?key=SECRET");
    ASSERT_TRUE(warmed) << warmed.error;
    client.value.reset();  // the connection outlives its client
    EXPECT_EQ(get(server.base_url() + "/v1/x", trusting(server)), "/v1/x");
    EXPECT_EQ(server.handshakes(), 1u);

    const auto requests = server.requests();
    // Stops the test here if a request is missing, since the lines below index both entries.
    ASSERT_EQ(requests.size(), 2u);
    const RecordedRequest& head = requests[0].request;
    EXPECT_EQ(head.method, "HEAD");
    EXPECT_EQ(head.path, "/");
    EXPECT_TRUE(head.query.empty());
    EXPECT_EQ(head.header("authorization"), "");  // no user information turned into a login
    // The same client port on both requests means the GET travelled over the connection the HEAD
    // had opened.
    EXPECT_EQ(requests[0].client_port, requests[1].client_port);
}

TEST_F(ConnectionPool, WarmUpOfAnUnreachableOriginFailsWithAScrubbedText) {
    auto client = HttpClient::create({});
    // Nothing accepts connections on this port, so the warm-up fails with the key still in the URL
    // it was given.
    const std::string url = "https://127.0.0.1:" + std::to_string(closed_port()) + "/p?key=SECRET";
    const Outcome<void> warmed = client.value->warm_up(url);
    EXPECT_FALSE(warmed);
    EXPECT_FALSE(warmed.error.empty());
    EXPECT_EQ(warmed.error.find("SECRET"), std::string::npos) << warmed.error;
    EXPECT_FALSE(client.value->warm_up("mailto:someone@example.com"));
}

TEST_F(ConnectionPool, ACertificateOutsideTheTrustedStoreIsRefused) {
    TlsLoopbackServer server([](const RecordedRequest& r) { return text(r.path); });
    TlsLoopbackServer other([](const RecordedRequest& r) { return text(r.path); });
    const std::string url = server.base_url() + "/x";
    EXPECT_EQ(get(url, HttpClientOptions{}).rfind("failed: ", 0), 0u);  // the system's store
    // Here a CA is given, but it is the other server's, so having some custom trust is not enough.
    EXPECT_EQ(get(url, trusting(other)).rfind("failed: ", 0), 0u);
    // The refusal comes during the handshake, before any HTTP request is sent.
    EXPECT_TRUE(server.requests().empty());

    // A connection (or TLS session) verified under one trust serves no client without it.
    EXPECT_EQ(get(url, trusting(server)), "/x");
    // The request just before left a verified connection to this same origin. Reusing it here
    // would make this untrusting client succeed.
    EXPECT_EQ(get(url, HttpClientOptions{}).rfind("failed: ", 0), 0u);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ConnectionPool, AStreamStoppedEarlyLeavesNoBrokenConnectionBehind) {
    // The answer to /long is 1 MiB, so a stop at the first piece leaves most of it unread.
    TlsLoopbackServer server(
        [](const RecordedRequest& r) { return text(r.path == "/long" ? std::string(1 << 20, 'x') : "ok"); });
    {
        auto client = HttpClient::create(trusting(server));
        HttpRequest request;
        request.method = "GET";
        request.url = server.base_url() + "/long";
        const HttpOutcome outcome =
            client.value->send(request, nullptr, [](std::string_view) { return BodyAction::stop; });
        EXPECT_TRUE(outcome.ok()) << outcome.error;
    }
    // Had the half-read connection gone back to the pool, leftover bytes of /long could be taken
    // for the answer to this request.
    EXPECT_EQ(get(server.base_url() + "/short", trusting(server)), "ok");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ConnectionPool, ClosingIdleConnectionsMakesTheNextRequestConnectAgain) {
    TlsLoopbackServer server([](const RecordedRequest& r) { return text(r.path); });
    EXPECT_EQ(get(server.base_url() + "/a", trusting(server)), "/a");
    close_idle_connections();
    EXPECT_EQ(get(server.base_url() + "/b", trusting(server)), "/b");
    // Without the close in between, both requests would have shared one handshake.
    EXPECT_EQ(server.handshakes(), 2u);
    EXPECT_EQ(server.connections_used(), 2u);
}

TEST_F(ConnectionPool, AServerThatClosesAfterEachAnswerIsConnectedAgain) {
    LoopbackServer closing([](const RecordedRequest& r) { return text(r.path); });  // one request per connection
    EXPECT_EQ(get(closing.base_url() + "/a", {}), "/a");
    // The first connection is gone by now. The client has to open another instead of failing on
    // the closed one.
    EXPECT_EQ(get(closing.base_url() + "/b", {}), "/b");
    EXPECT_EQ(closing.requests().size(), 2u);
}
