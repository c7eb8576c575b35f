#pragma once
// A small libcurl wrapper. Connections outlive their client: a transfer that ends normally leaves
// its connection open in a process-wide pool of idle connections, and the next request to the same
// origin (scheme, host, port), from any client on any thread, goes out on it without a new TCP or
// TLS handshake. `warm_up` opens such a connection ahead of a request. DNS answers and TLS sessions
// are shared by every client too.
//
// `HttpClient::send` performs one request and streams the response: `on_head` is called once the
// final status line and headers have arrived, then `on_body` for each piece of the body as it
// arrives. The outcome tells whether the request failed before the head (a send failure), broke
// off while the body streamed (a stream failure) or ended normally.
//
// Error texts never carry the request URL or any of the request's `secrets`: libcurl's texts are
// scrubbed before they leave this module.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/outcome.hpp"

namespace vistrel {

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Values that must never appear in an error text (keys, tokens); the URL is always scrubbed.
    std::vector<std::string> secrets;
};

struct HttpClientOptions {
    std::optional<std::string> user_agent;
    // Giving up on a connection that cannot be established.
    std::chrono::seconds connect_timeout{30};
    // Giving up when not a single byte arrived for this long (the head included).
    std::chrono::seconds stall_timeout{300};
    // Certificates (PEM) trusted in place of the system's certificate file; empty in the
    // application, which keeps the system's store. Tests trust their own TLS server this way.
    std::string trusted_ca_pem;
};

// What the caller wants after a piece of the body: keep reading or stop (a normal end).
enum class BodyAction { more, stop };

struct HttpOutcome {
    enum class Kind { completed, send_failed, stream_failed };
    Kind kind = Kind::completed;
    int status = 0;  // when the head arrived
    std::string error;  // the transport's description, scrubbed
    bool ok() const { return kind == Kind::completed; }
};

class HttpClient {
public:
    // Builds a client; fails when libcurl cannot give a handle.
    static Outcome<HttpClient> create(HttpClientOptions options);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;
    ~HttpClient();

    using HeadHandler = std::function<void(int status)>;
    using BodyHandler = std::function<BodyAction(std::string_view chunk)>;

    // Sends the request, on an idle connection to its origin when the pool holds one.
    HttpOutcome send(const HttpRequest& request, const HeadHandler& on_head, const BodyHandler& on_body);
    // Sends the request and keeps the whole body in `body`, reading no more than `body_limit` bytes.
    HttpOutcome fetch(const HttpRequest& request, std::string& body, std::size_t body_limit = 16u << 20);

    // Opens a connection to the origin of `url` and leaves it in the pool for the next request
    // there. What goes out is "HEAD /" on the origin with no header but the user agent: no path,
    // no query, no user information, so nothing of a key or token in `url` leaves the process.
    // Fails when no connection could be made or the origin did not answer, with the transport's
    // text scrubbed of `url`.
    Outcome<void> warm_up(std::string_view url);

private:
    explicit HttpClient(void* handle, HttpClientOptions options);
    // Swaps in an idle handle connected to `origin`, when the pool has one.
    void use_connection_to(const std::string& origin);
    // Hands the handle back to the pool when it holds a live connection, else closes it.
    void release_handle();

    void* handle_ = nullptr;  // CURL*
    HttpClientOptions options_;
    std::string origin_;  // of the last transfer
    bool reusable_ = false;  // the last transfer ended normally: its connection may still be open
};

// "https://host:port" of an http or https URL (the port only when given), without user
// information, path, query or fragment; nothing for anything else.
std::optional<std::string> url_origin(std::string_view url);

// How long an idle connection is kept for the next request to its origin.
inline constexpr std::chrono::seconds kIdleConnectionLifetime{300};

// Closes every idle connection of the pool; the next requests make new ones. Connections in use
// are not touched.
void close_idle_connections();

// "429 Too Many Requests": the number and its standard reason phrase (the number alone when the
// code has none).
std::string status_line(int status);

// Replaces every occurrence of each non-empty secret in `text` with "[redacted]".
std::string scrub_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace vistrel
