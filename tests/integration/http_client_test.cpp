// The libcurl wrapper against loopback servers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/loopback_server.hpp"
#include "support/scoped_env.hpp"
#include "util/http_client.hpp"

using namespace vistrel;
using namespace vistrel::testing;

namespace {

// What one send() call showed its caller. heads stays 0 when no response head arrived, which tells
// a failed connection from a broken stream.
struct Received {
    HttpOutcome outcome;
    int head_status = 0;
    int heads = 0;
    std::vector<std::string> pieces;
};

// Counts pieces against stop_after: 1 stops at the first piece, while the default of -1 never
// equals a count and so reads to the end.
Received send(const HttpRequest& request, HttpClientOptions options = {}, int stop_after = -1) {
    Received r;
    auto client = HttpClient::create(options);
    EXPECT_TRUE(client);
    r.outcome = client.value->send(
        request,
        [&](int status) {
            r.head_status = status;
            ++r.heads;
        },
        [&](std::string_view piece) {
            EXPECT_EQ(r.heads, 1);  // the head always comes first
            // Copies the piece, as the view is not to be relied on after the callback returns.
            r.pieces.emplace_back(piece);
            return static_cast<int>(r.pieces.size()) == stop_after ? BodyAction::stop : BodyAction::more;
        });
    return r;
}

}  // namespace

TEST(HttpClient, StreamsTheBodyAsItArrives) {
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply r;
        // A status other than the usual 200 shows that the server's own number reaches both the
        // head callback and the outcome.
        r.status = 201;
        r.chunks = {"a", "b", "c"};
        return r;
    });
    HttpRequest request;
    // No method is set, yet the server is expected to see a POST: that is the request's default.
    request.url = server.base_url() + "/x";
    request.headers = {{"content-type", "application/json"}, {"X-Custom", "1"}};
    request.body = R"({"k":1})";
    auto r = send(request);
    EXPECT_TRUE(r.outcome.ok()) << r.outcome.error;
    EXPECT_EQ(r.head_status, 201);
    EXPECT_EQ(r.outcome.status, 201);
    std::string body;
    // The pieces are joined before comparing, because curl does not promise to hand over the
    // chunks as the server cut them.
    for (const auto& p : r.pieces) body += p;
    EXPECT_EQ(body, "abc");
    const auto rec = server.requests().at(0);
    EXPECT_EQ(rec.method, "POST");
    EXPECT_EQ(rec.body, R"({"k":1})");
    EXPECT_EQ(rec.header("x-custom"), "1");
    EXPECT_EQ(rec.header("user-agent"), "");  // none unless asked
    // curl can add an Expect header to a POST by itself; none may reach the server here.
    EXPECT_EQ(rec.header("expect"), "");

    HttpClientOptions with_agent;
    with_agent.user_agent = "Vistrel/1.0.0";
    send(request, with_agent);
    EXPECT_EQ(server.requests().at(1).header("user-agent"), "Vistrel/1.0.0");
}

TEST(HttpClient, StoppingEarlyIsANormalEnd) {
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply r;
        // 64 chunks of one byte each, so there is plenty left to come when the caller stops at the
        // first.
        r.chunks = split_every(std::string(64, 'x'), 1);
        r.hold = false;
        return r;
    });
    HttpRequest request;
    request.url = server.base_url();
    auto r = send(request, {}, 1);
    // curl reports a transfer ended by its callback as a write error. The outcome has to be ok all
    // the same.
    EXPECT_TRUE(r.outcome.ok()) << r.outcome.error;
    EXPECT_EQ(r.pieces.size(), 1u);
}

TEST(HttpClient, FailuresAreSortedAndScrubbed) {
    const std::string secret = "SECRET-in-the-query";
    HttpRequest refused;
    refused.url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/p?key=" + secret;
    // Names the text to be kept out of errors; here it is also part of the URL, which an error
    // could quote.
    refused.secrets = {secret};
    auto r = send(refused);
    // Nothing came back from the server, so this is a failure to send, and the head callback was
    // not called.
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
    // The head with status 200 had already arrived when the connection broke, which makes this a
    // failure of the stream rather than of sending.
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
    // The shortest whole second, as the test has to sit through the stall.
    options.stall_timeout = std::chrono::seconds(1);
    auto r = send(request, options);
    // A stall before any head counts as a failure to send, like a refused connection.
    EXPECT_EQ(r.outcome.kind, HttpOutcome::Kind::send_failed);
    EXPECT_EQ(r.heads, 0);
    // Lets the held reply go before the server is torn down at the end of the test.
    silent.release();
}

namespace {

// A stand-in proxy on 127.0.0.1: counts the requests it gets and answers each "200 ok". It
// serves at most `max_connections` connections, one request each, then stops by itself.
class CountingProxy {
public:
    explicit CountingProxy(int max_connections = 8) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port is 0 and the system picks a free one; getsockname() below reads back
        // which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
        // The socket listens before the thread starts, so a client that connects at once is
        // queued, not refused.
        EXPECT_EQ(::listen(fd_, 8), 0);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this, max_connections] { serve(max_connections); });
    }
    // An idle serve() notices the flag within about 100 ms, when its poll runs out. The socket is
    // closed only after the join, so the thread never polls a closed descriptor.
    ~CountingProxy() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int requests() const { return requests_; }
    // The request lines received ("GET http://host/path HTTP/1.1").
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    void serve(int max_connections) {
        for (int served = 0; served < max_connections && !stop_;) {
            pollfd p{fd_, POLLIN, 0};
            // A timeout is not counted as a connection; it only leads back to the check of stop_.
            if (::poll(&p, 1, 100) <= 0) continue;
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) continue;
            ++served;
            std::string head;
            char buf[1024];
            // Reads up to the blank line that ends the head, since one read may bring only part of
            // it. At 50 rounds of at most 100 ms, a client that sends nothing holds the proxy for
            // about 5 seconds.
            for (int i = 0; i < 50 && head.find("\r\n\r\n") == std::string::npos; ++i) {
                pollfd c{client, POLLIN, 0};
                if (::poll(&c, 1, 100) <= 0) continue;
                const ssize_t n = ::read(client, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                // The request line ends at the first line break. If there is none, find() gives
                // npos and everything received is kept.
                lines_.push_back(head.substr(0, head.find("\r\n")));
            }
            // Line and count are both recorded before the reply is written, so a client that has
            // its answer finds them already there.
            ++requests_;
            // The array includes a terminating zero, which the write leaves out by sending one
            // byte less.
            const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!::write(client, reply, sizeof reply - 1);
            ::close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread thread_;
};

}  // namespace

// A request to this machine goes straight there whatever proxy the environment names; others
// still follow the environment's proxy.
TEST(HttpClient, LoopbackRequestsNeverGoThroughAProxy) {
    LoopbackServer server([](const RecordedRequest&) {
        ScriptedReply r;
        r.content_type = "application/json";
        r.chunks = {"{}"};
        return r;
    });
    CountingProxy proxy;
    const std::string port = std::to_string(server.port());
    struct Case {
        const char* variable;
        std::string target;
    } cases[] = {
        {"http_proxy", "http://127.0.0.1:" + port + "/v1/models"},
        {"http_proxy", "http://localhost:" + port + "/v1/models"},
        {"ALL_PROXY", "http://127.0.0.1:" + port + "/v1/models"},
        {"all_proxy", "http://localhost:" + port + "/v1/chat/completions"},
    };
    // Both spellings are cleared, because an exception for loopback hosts in the surrounding
    // environment would let the test pass without the client doing anything.
    ScopedEnv no_proxy("no_proxy", std::nullopt);
    ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
    std::size_t reached = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + c.target);
        // Holds for this turn only, so each case has a single proxy variable set by the test.
        ScopedEnv set(c.variable, proxy.url());
        close_idle_connections();  // a new connection for each case
        HttpRequest request;
        request.method = "GET";
        request.url = c.target;
        std::string body;
        const HttpOutcome outcome = HttpClient::create({}).value->fetch(request, body);
        EXPECT_TRUE(outcome.ok()) << outcome.error;
        // The server's count has to grow by one with every case, which shows that the request went
        // straight there.
        EXPECT_EQ(server.requests().size(), ++reached);
        EXPECT_EQ(proxy.requests(), 0);
    }

    // Any other host still goes through the proxy the environment names (the proxy answers; the
    // name is never looked up).
    ScopedEnv set("http_proxy", proxy.url());
    HttpRequest request;
    request.method = "GET";
    // Names under .invalid never resolve, so an answer can only have come by way of the proxy.
    request.url = "http://models.vistrel-test.invalid:11434/v1/models";
    std::string body;
    const HttpOutcome outcome = HttpClient::create({}).value->fetch(request, body);
    EXPECT_TRUE(outcome.ok()) << outcome.error;
    EXPECT_EQ(body, "ok");
    EXPECT_EQ(proxy.requests(), 1);
    // Stops here unless there is exactly one line, as the next check reads the first.
    ASSERT_EQ(proxy.lines().size(), 1u);
    // The full URL in the request line is the form used towards a proxy; a server asked directly
    // would see only the path.
    EXPECT_EQ(proxy.lines()[0], "GET http://models.vistrel-test.invalid:11434/v1/models HTTP/1.1");
}
