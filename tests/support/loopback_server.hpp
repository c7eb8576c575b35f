#pragma once
// An HTTP server on 127.0.0.1 that plays a provider, the hosted service or the token endpoint:
// it records every request and answers each with a scripted reply, streamed chunk by chunk.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace vistrel::testing {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> query;  // decoded
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string header(const std::string& name) const;
};

struct ScriptedReply {
    int status = 200;
    std::string content_type = "text/event-stream";
    std::vector<std::string> chunks;  // each written on its own
    bool cut_off = false;  // drop the connection before the body's end
    bool hold = false;  // answer nothing until release(), then as scripted
};

class LoopbackServer {
public:
    using Script = std::function<ScriptedReply(const RecordedRequest&)>;

    // Serves at most `max_requests` requests (later ones get 503), then only refuses.
    explicit LoopbackServer(Script script, std::size_t max_requests = 64);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    std::string base_url() const;
    int port() const { return port_; }
    std::vector<RecordedRequest> requests();
    // Number of requests currently held without an answer.
    std::size_t held();
    // Blocks until `count` requests are held.
    void wait_held(std::size_t count);
    // Lets every held request go.
    void release();

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    Script script_;
    std::size_t max_requests_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    std::size_t held_ = 0;
    bool released_ = false;
};

// A loopback port with nothing listening on it.
int closed_port();

// "data: <payload>\n\n" for each payload, as one string.
std::string sse(const std::vector<std::string>& payloads);
// Splits `bytes` into pieces of `size` bytes.
std::vector<std::string> split_every(const std::string& bytes, std::size_t size);

}  // namespace vistrel::testing
