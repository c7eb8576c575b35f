/*
 * Serves scripted HTTP replies from a thread of its own, and offers small helpers for ports and
 * stream bodies. The handler records a request, asks the script for a reply, waits if the reply is
 * held, and then streams the chunks. One mutex guards the recorded requests, the held count and
 * the released flag, and one condition variable announces changes to the last two.
 */
#include "support/loopback_server.hpp"

#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace vistrel::testing {

std::string RecordedRequest::header(const std::string& name) const {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = headers.find(lower);
    // A missing header and an empty one both give an empty string.
    return it == headers.end() ? std::string() : it->second;
}

LoopbackServer::LoopbackServer(Script script, std::size_t max_requests)
    : server_(std::make_unique<httplib::Server>()), script_(std::move(script)), max_requests_(max_requests) {
    // One request per connection, so no connection stays open for reuse.
    server_->set_keep_alive_max_count(1);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.method = req.method;
        rec.path = req.path;
        // For a repeated parameter the last value wins.
        for (const auto& [k, v] : req.params) rec.query[k] = v;
        for (const auto& [k, v] : req.headers) {
            std::string lower = k;
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            rec.headers[lower] = v;
        }
        rec.body = req.body;
        bool over_limit;
        {
            std::lock_guard lock(mutex_);
            // Checked and recorded under one lock, so two simultaneous requests cannot both take
            // the last place. Refused requests are not recorded.
            over_limit = requests_.size() >= max_requests_;
            if (!over_limit) requests_.push_back(rec);
        }
        if (over_limit) {
            res.status = 503;
            return;
        }
        // Runs without the lock, so the script may be entered by several requests at once and must
        // guard its own state.
        ScriptedReply reply = script_(rec);
        if (reply.hold) {
            std::unique_lock lock(mutex_);
            ++held_;
            changed_.notify_all();
            // The flag is never reset: after release(), later held replies pass straight through.
            changed_.wait(lock, [&] { return released_; });
            --held_;
        }
        res.status = reply.status;
        // The provider runs after this handler has returned, so chunks and position live in shared
        // storage rather than on its stack.
        auto chunks = std::make_shared<std::vector<std::string>>(std::move(reply.chunks));
        auto next = std::make_shared<std::size_t>(0);
        const bool cut_off = reply.cut_off;
        res.set_chunked_content_provider(reply.content_type,
                                         [chunks, next, cut_off](std::size_t, httplib::DataSink& sink) {
                                             // Each call writes one chunk; the call after the last
                                             // one ends the body or cuts it off.
                                             if (*next < chunks->size()) {
                                                 const std::string& c = (*chunks)[(*next)++];
                                                 return sink.write(c.data(), c.size());
                                             }
                                             if (cut_off) return false;  // the connection closes without the last chunk
                                             sink.done();
                                             return true;
                                         });
    };
    server_->Post(".*", handler);
    server_->Get(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only takes effect once the accept loop runs: wait for it before handing the server out.
    while (!server_->is_running()) std::this_thread::yield();
}

LoopbackServer::~LoopbackServer() {
    // Must come first: a handler still waiting would keep the server thread from finishing, and
    // join() would hang.
    release();
    server_->stop();
    thread_.join();
}

std::string LoopbackServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> LoopbackServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::held() {
    std::lock_guard lock(mutex_);
    return held_;
}

void LoopbackServer::wait_held(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Counts requests held at this moment, so it returns at once if enough are already waiting.
    changed_.wait(lock, [&] { return held_ >= count; });
}

void LoopbackServer::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

int closed_port() {
    // Bind without listening, note the port, close: connecting to it is refused.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname then reports.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::string sse(const std::vector<std::string>& payloads) {
    std::string out;
    for (const auto& p : payloads) out += "data: " + p + "\n\n";
    return out;
}

std::vector<std::string> split_every(const std::string& bytes, std::size_t size) {
    std::vector<std::string> out;
    // The last piece may be shorter: 10 bytes by 4 give 4, 4 and 2. A size of 0 would never
    // advance.
    for (std::size_t i = 0; i < bytes.size(); i += size) out.push_back(bytes.substr(i, size));
    return out;
}

}  // namespace vistrel::testing
