#pragma once
// An HTTPS server on 127.0.0.1 with a certificate made for the run. It counts the TLS handshakes
// it sees and notes the client port of each request, so a test can tell which requests shared a
// connection.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.hpp"

namespace httplib {
class SSLServer;
}

namespace vistrel::testing {

struct ConnectionRequest {
    RecordedRequest request;
    int client_port = 0;  // the same for requests on one connection
};

class TlsLoopbackServer {
public:
    // Answers each request as `script` says (status, type and the chunks as one body); serves at
    // most `max_requests` (later ones get 503). Listens on `port`, or on any free port when 0.
    explicit TlsLoopbackServer(LoopbackServer::Script script, std::size_t max_requests = 32, int port = 0);
    ~TlsLoopbackServer();
    TlsLoopbackServer(const TlsLoopbackServer&) = delete;
    TlsLoopbackServer& operator=(const TlsLoopbackServer&) = delete;

    std::string base_url() const;  // "https://127.0.0.1:<port>"
    int port() const { return port_; }
    // The server's self-signed certificate (PEM): the one certificate a client must trust.
    const std::string& certificate_pem() const { return certificate_pem_; }
    // TLS handshakes begun by clients (full or resumed), failed ones included.
    std::size_t handshakes() const { return handshakes_.load(); }
    std::vector<ConnectionRequest> requests();
    // Distinct connections that carried requests.
    std::size_t connections_used();

private:
    std::string certificate_pem_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    LoopbackServer::Script script_;
    std::size_t max_requests_;
    std::atomic<std::size_t> handshakes_{0};
    std::mutex mutex_;
    std::vector<ConnectionRequest> requests_;
};

}  // namespace vistrel::testing
