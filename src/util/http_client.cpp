#include "util/http_client.hpp"

#include <curl/curl.h>

#include <exception>
#include <mutex>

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
        for (std::size_t pos = text.find(secret); pos != std::string::npos;
             pos = text.find(secret, pos + kMark.size()))
            text.replace(pos, secret.size(), kMark);
    }
    return text;
}

std::optional<HttpClient> HttpClient::create(HttpClientOptions options, std::string* error) {
    global_init_once();
    CURL* curl = curl_easy_init();
    if (!curl) {
        if (error) *error = "libcurl could not create a transfer handle";
        return std::nullopt;
    }
    return HttpClient(curl, std::move(options));
}

HttpClient::HttpClient(void* handle, HttpClientOptions options)
    : handle_(handle), options_(std::move(options)) {}

HttpClient::HttpClient(HttpClient&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), options_(std::move(other.options_)) {}

HttpClient& HttpClient::operator=(HttpClient&& other) noexcept {
    if (this != &other) {
        if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
        options_ = std::move(other.options_);
    }
    return *this;
}

HttpClient::~HttpClient() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpOutcome HttpClient::send(const HttpRequest& request, const HeadHandler& on_head,
                             const BodyHandler& on_body) {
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

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT answer is no head
    if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (options_.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent->c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.stall_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // Nothing of this transfer may refer to the request once it is over.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);

    if (transfer.failure) std::rethrow_exception(transfer.failure);

    HttpOutcome outcome;
    outcome.status = transfer.status;
    if (rc == CURLE_OK && !transfer.head_done) {
        // An empty answer with no header end seen (rare): the head is complete now.
        transfer.finish_head();
        outcome.status = transfer.status;
    }
    if (rc == CURLE_OK || transfer.stopped) return outcome;

    std::string description = error_buffer[0] ? error_buffer : curl_easy_strerror(rc);
    std::vector<std::string> secrets = request.secrets;
    secrets.push_back(request.url);
    outcome.error = scrub_secrets(std::move(description), secrets);
    outcome.kind = transfer.head_done ? HttpOutcome::Kind::stream_failed : HttpOutcome::Kind::send_failed;
    return outcome;
}

HttpOutcome HttpClient::fetch(const HttpRequest& request, std::string& body, std::size_t body_limit) {
    body.clear();
    return send(request, nullptr, [&](std::string_view chunk) {
        body.append(chunk);
        return body.size() > body_limit ? BodyAction::stop : BodyAction::more;
    });
}

}  // namespace vistrel
