#include "util/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

#include "util/network_address.hpp"

namespace vistrel {
namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char* reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 101: return "Switching Protocols";
        case 102: return "Processing";
        case 103: return "Early Hints";
        case 200: return "OK";
        case 201: return "Created";
        case 202: return "Accepted";
        case 203: return "Non Authoritative Information";
        case 204: return "No Content";
        case 205: return "Reset Content";
        case 206: return "Partial Content";
        case 207: return "Multi-Status";
        case 208: return "Already Reported";
        case 226: return "IM Used";
        case 300: return "Multiple Choices";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 304: return "Not Modified";
        case 305: return "Use Proxy";
        case 307: return "Temporary Redirect";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 418: return "I'm a teapot";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 423: return "Locked";
        case 424: return "Failed Dependency";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return nullptr;
    }
}

using Clock = std::chrono::steady_clock;

// The pool keeps at most this many idle connections (a few back ends, a few parallel requests).
constexpr std::size_t kMaxIdleConnections = 8;

// --- data shared by every handle: DNS answers and TLS sessions ---

std::mutex share_locks[CURL_LOCK_DATA_LAST];

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void*) { share_locks[data].lock(); }
void unlock_share(CURL*, curl_lock_data data, void*) { share_locks[data].unlock(); }

// The connection cache is not in the share: libcurl does not support sharing connections between
// threads that run transfers at the same time (CURL_LOCK_DATA_CONNECT). Connections travel between
// clients inside their handles instead (IdleHandles). Never cleaned up: handles may use it until exit.
CURLSH* process_share() {
    static CURLSH* const share = [] {
        CURLSH* s = curl_share_init();
        if (!s) return s;
        curl_share_setopt(s, CURLSHOPT_LOCKFUNC, lock_share);
        curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, unlock_share);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        return s;
    }();
    return share;
}

CURL* new_handle() {
    CURL* curl = curl_easy_init();
    if (curl && process_share()) curl_easy_setopt(curl, CURLOPT_SHARE, process_share());
    return curl;
}

// --- idle connections ---

// Handles whose last transfer left a connection open, one origin each. libcurl keeps a finished
// transfer's connection in the handle that made it, and a handle serves one thread at a time: a
// handle taken from here belongs to one client until it is given back.
class IdleHandles {
public:
    // The most recently given back handle for `origin`; nothing when none is young enough.
    CURL* take(const std::string& origin) {
        std::vector<CURL*> expired;
        CURL* found = nullptr;
        {
            std::lock_guard lock(mutex_);
            expired = remove_expired(Clock::now());
            auto it =
                std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& e) { return e.origin == origin; });
            if (it != entries_.rend()) {
                found = it->handle;
                entries_.erase(std::next(it).base());
            }
        }
        close_all(expired);
        return found;
    }

    void close_all_idle() {
        std::vector<CURL*> idle;
        {
            std::lock_guard lock(mutex_);
            for (const Entry& e : entries_) idle.push_back(e.handle);
            entries_.clear();
        }
        close_all(idle);
    }

    // Keeps `handle` for the next request to `origin`; the oldest goes when the pool is full.
    void give_back(std::string origin, CURL* handle) {
        std::vector<CURL*> dropped;
        {
            std::lock_guard lock(mutex_);
            dropped = remove_expired(Clock::now());
            if (entries_.size() >= kMaxIdleConnections) {
                dropped.push_back(entries_.front().handle);
                entries_.erase(entries_.begin());
            }
            entries_.push_back({std::move(origin), handle, Clock::now()});
        }
        close_all(dropped);
    }

private:
    struct Entry {
        std::string origin;
        CURL* handle;
        Clock::time_point since;
    };

    std::vector<CURL*> remove_expired(Clock::time_point now) {
        std::vector<CURL*> expired;
        std::erase_if(entries_, [&](const Entry& e) {
            if (now - e.since < kIdleConnectionLifetime) return false;
            expired.push_back(e.handle);
            return true;
        });
        return expired;
    }

    // Outside the lock: closing a TLS connection writes to the network.
    static void close_all(const std::vector<CURL*>& handles) {
        for (CURL* h : handles) curl_easy_cleanup(h);
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;  // oldest first
};

// Never destroyed: a worker thread may give a handle back while the program exits.
IdleHandles& idle_handles() {
    static IdleHandles* const pool = new IdleHandles;
    return *pool;
}

// Options of every transfer: timeouts, trust, and connections that stay usable while idle.
void apply_client_options(CURL* curl, const HttpClientOptions& options, char* error_buffer) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    if (options.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, options.user_agent->c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
    // libcurl's own limit on reusing an idle connection (118 s by default) follows the pool's.
    curl_easy_setopt(curl, CURLOPT_MAXAGE_CONN, static_cast<long>(kIdleConnectionLifetime.count()));
    curl_easy_setopt(curl, CURLOPT_MAXCONNECTS, 1L);  // a handle holds the connection of its last transfer only
    // Keep-alive probes stop a router from forgetting an idle connection.
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPIDLE, 45L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPINTVL, 45L);
    if (!options.trusted_ca_pem.empty()) {
        curl_blob blob{const_cast<char*>(options.trusted_ca_pem.data()), options.trusted_ca_pem.size(), CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    }
}

// A request to this machine never goes through a proxy: with http_proxy set, a picture for a model
// server on localhost would otherwise leave the machine. Other requests follow libcurl's reading of
// the proxy variables, no_proxy included.
void apply_proxy_rule(CURL* curl, const std::string& url) {
    const auto address = parse_http_address(url);
    if (address && is_loopback_host(address->host)) curl_easy_setopt(curl, CURLOPT_PROXY, "");
}

void apply_method(CURL* curl, const HttpRequest& request) {
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);  // a custom "HEAD" would wait for a body
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// libcurl's text for a failed transfer, with the URL and the secrets taken out.
std::string failure_text(CURLcode rc, const char* error_buffer, const std::string& url,
                         std::vector<std::string> secrets) {
    std::string description = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    secrets.push_back(url);
    return scrub_secrets(std::move(description), secrets);
}

std::string curl_url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

// State shared with libcurl's callbacks during one transfer.
struct Transfer {
    CURL* curl = nullptr;
    const HttpClient::HeadHandler* on_head = nullptr;
    const HttpClient::BodyHandler* on_body = nullptr;
    bool head_done = false;
    bool stopped = false;  // the caller asked to stop reading: a normal end
    int status = 0;
    std::exception_ptr failure;  // an exception thrown by a handler, rethrown after the transfer

    void finish_head() {
        if (head_done) return;
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        status = static_cast<int>(code);
        head_done = true;
        if (*on_head) (*on_head)(status);
    }
};

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->head_done) return n;  // trailers
    std::string_view line(data, n);
    if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200) return n;  // an interim answer; the real head follows
        try {
            t->finish_head();
        } catch (...) {
            t->failure = std::current_exception();
            return 0;
        }
    }
    return n;
}

size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    try {
        t->finish_head();
        if (n == 0 || !*t->on_body) return n;
        if ((*t->on_body)(std::string_view(data, n)) == BodyAction::stop) {
            t->stopped = true;
            return CURL_WRITEFUNC_ERROR;
        }
    } catch (...) {
        t->failure = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
    return n;
}

}  // namespace

std::string status_line(int status) {
    const char* reason = reason_phrase(status);
    return reason ? std::to_string(status) + " " + reason : std::to_string(status);
}

std::string scrub_secrets(std::string text, const std::vector<std::string>& secrets) {
    static constexpr std::string_view kMark = "[redacted]";
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        for (std::size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos + kMark.size()))
            text.replace(pos, secret.size(), kMark);
    }
    return text;
}

std::optional<std::string> url_origin(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    const std::string scheme = curl_url_part(parsed.get(), CURLUPART_SCHEME);
    const std::string host = curl_url_part(parsed.get(), CURLUPART_HOST);
    if ((scheme != "http" && scheme != "https") || host.empty()) return std::nullopt;
    const std::string port = curl_url_part(parsed.get(), CURLUPART_PORT);
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

void close_idle_connections() { idle_handles().close_all_idle(); }

Outcome<HttpClient> HttpClient::create(HttpClientOptions options) {
    global_init_once();
    CURL* curl = new_handle();
    if (!curl) return Outcome<HttpClient>::fail("libcurl could not create a transfer handle");
    return Outcome<HttpClient>::ok(HttpClient(curl, std::move(options)));
}

HttpClient::HttpClient(void* handle, HttpClientOptions options) : handle_(handle), options_(std::move(options)) {}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      options_(std::move(other.options_)),
      origin_(std::move(other.origin_)),
      reusable_(std::exchange(other.reusable_, false)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
    if (this != &other) {
        release_handle();
        handle_ = std::exchange(other.handle_, nullptr);
        options_ = std::move(other.options_);
        origin_ = std::move(other.origin_);
        reusable_ = std::exchange(other.reusable_, false);
    }
    return *this;
}

HttpClient::~HttpClient() { release_handle(); }

void HttpClient::release_handle() {
    CURL* curl = static_cast<CURL*>(std::exchange(handle_, nullptr));
    if (!curl) return;
    if (reusable_ && !origin_.empty())
        idle_handles().give_back(origin_, curl);
    else
        curl_easy_cleanup(curl);
    reusable_ = false;
}

void HttpClient::use_connection_to(const std::string& origin) {
    if (origin.empty() || (reusable_ && origin == origin_)) return;
    CURL* pooled = idle_handles().take(origin);
    if (!pooled) return;
    release_handle();
    handle_ = pooled;
}

HttpOutcome HttpClient::send(const HttpRequest& request, const HeadHandler& on_head, const BodyHandler& on_body) {
    const std::string origin = url_origin(request.url).value_or("");
    use_connection_to(origin);
    CURL* curl = static_cast<CURL*>(handle_);
    curl_easy_reset(curl);

    char error_buffer[CURL_ERROR_SIZE] = {0};
    Transfer transfer;
    transfer.curl = curl;
    transfer.on_head = &on_head;
    transfer.on_body = &on_body;

    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // Send the body at once, without waiting for a "100 Continue" that a server may never send.
    headers = curl_slist_append(headers, "Expect:");

    apply_client_options(curl, options_, error_buffer);
    apply_proxy_rule(curl, request.url);
    apply_method(curl, request);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is no head
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // Nothing of this transfer may refer to the request once it is over; the connection stays.
    curl_easy_reset(curl);
    origin_ = origin;
    reusable_ = rc == CURLE_OK;  // a transfer stopped early or broken off closed its connection

    if (transfer.failure) std::rethrow_exception(transfer.failure);

    HttpOutcome outcome;
    outcome.status = transfer.status;
    if (rc == CURLE_OK && !transfer.head_done) {
        // An empty answer with no header end seen (rare): the head is complete now.
        transfer.finish_head();
        outcome.status = transfer.status;
    }
    if (rc == CURLE_OK || transfer.stopped) return outcome;

    outcome.error = failure_text(rc, error_buffer, request.url, request.secrets);
    outcome.kind = transfer.head_done ? HttpOutcome::Kind::stream_failed : HttpOutcome::Kind::send_failed;
    return outcome;
}

Outcome<void> HttpClient::warm_up(std::string_view url) {
    const auto origin = url_origin(url);
    if (!origin) return Outcome<void>::fail("not an http or https address");
    HttpRequest head;
    head.method = "HEAD";
    head.url = *origin + "/";
    // A pooled connection answers at once; a dead one is replaced by a new connection.
    const HttpOutcome outcome = send(head, nullptr, nullptr);
    if (outcome.ok()) return Outcome<void>::ok();
    return Outcome<void>::fail(scrub_secrets(outcome.error, {std::string(url)}));
}

HttpOutcome HttpClient::fetch(const HttpRequest& request, std::string& body, std::size_t body_limit) {
    body.clear();
    return send(request, nullptr, [&](std::string_view chunk) {
        body.append(chunk);
        return body.size() > body_limit ? BodyAction::stop : BodyAction::more;
    });
}

}  // namespace vistrel
