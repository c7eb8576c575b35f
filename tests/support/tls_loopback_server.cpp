/*
 * Runs a real HTTPS server inside the test process, with a key and self-signed certificate made in
 * the constructor. Requests are handled on the server's own threads: each is copied into a
 * RecordedRequest, stored with its client port under mutex_, and answered by the script. Tests
 * read the stored requests through the same mutex, while the handshake count is atomic because
 * OpenSSL's callback raises it outside that lock. Comparing handshakes, ports and requests shows
 * whether a client reused its connections.
 */
#include "support/tls_loopback_server.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

#include "util/http_client.hpp"

namespace vistrel::testing {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is passed as both issuer and subject, because it signs itself.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!extension) throw std::runtime_error("test certificate: bad extension");
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A self-signed certificate for the address 127.0.0.1, valid for a day.
CertPtr self_signed_certificate(EVP_PKEY* key) {
    CertPtr cert(X509_new(), X509_free);
    // The field counts from zero: 2 means X.509 version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Validity starts an hour in the past, so a small clock difference does not make the
    // certificate "not yet valid".
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    // A client that connects to an IP address checks it against an IP entry here; a DNS entry
    // would not match.
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1");
    // Signing comes last because the signature covers all the fields and extensions set above.
    if (!X509_sign(cert.get(), key, EVP_sha256())) throw std::runtime_error("test certificate: signing failed");
    return cert;
}

std::string pem_text(X509* cert) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    // data points into the BIO's own memory, so the text is copied into a string before the BIO is
    // freed on return.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// Runs when a ClientHello arrives, before the outcome of the handshake is known, which is why
// failed ones count too. The return value lets the handshake go on.
int count_client_hello(SSL*, int*, void* counter) {
    ++*static_cast<std::atomic<std::size_t>*>(counter);
    return SSL_CLIENT_HELLO_SUCCESS;
}

RecordedRequest record(const httplib::Request& req) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    for (const auto& [k, v] : req.params) rec.query[k] = v;
    for (const auto& [k, v] : req.headers) {
        // Header names are case-insensitive, so they are stored in lower case and a test can look
        // up "content-type" however the client wrote it.
        std::string lower = k;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        rec.headers[lower] = v;
    }
    rec.body = req.body;
    return rec;
}

}  // namespace

// The steps that throw come before the thread starts: unwinding past a joinable std::thread would
// end the process.
TlsLoopbackServer::TlsLoopbackServer(LoopbackServer::Script script, std::size_t max_requests, int port)
    : script_(std::move(script)), max_requests_(max_requests) {
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) throw std::runtime_error("test certificate: no key");
    CertPtr cert = self_signed_certificate(key.get());
    certificate_pem_ = pem_text(cert.get());
    server_ = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
    if (!server_->is_valid()) throw std::runtime_error("test TLS server: invalid set-up");
    SSL_CTX_set_client_hello_cb(server_->ssl_context(), count_client_hello, &handshakes_);
    // Connections stay open between requests, as a provider's do.
    server_->set_keep_alive_max_count(max_requests);
    server_->set_keep_alive_timeout(30);

    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        const RecordedRequest rec = record(req);
        {
            std::lock_guard lock(mutex_);
            // The check and the push_back share one lock, so parallel requests cannot exceed the
            // limit. With a limit of 2, the third request gets 503 and is not recorded.
            if (requests_.size() >= max_requests_) {
                res.status = 503;
                return;
            }
            requests_.push_back({rec, req.remote_port});
        }
        // The script runs after the lock is released, so requests on different connections may
        // call it at the same time.
        const ScriptedReply reply = script_(rec);
        std::string body;
        for (const auto& chunk : reply.chunks) body += chunk;
        res.status = reply.status;
        res.set_content(body, reply.content_type.c_str());
    };
    server_->Post(".*", handler);
    server_->Get(".*", handler);  // HEAD requests land here too
    // Binding here rather than on the thread makes port_ known, and base_url() usable, when the
    // constructor returns.
    if (port == 0)
        port_ = server_->bind_to_any_port("127.0.0.1");
    else if (server_->bind_to_port("127.0.0.1", port))
        port_ = port;
    else
        throw std::runtime_error("test TLS server: port taken");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::yield();
}

TlsLoopbackServer::~TlsLoopbackServer() {
    // A connection idle in the client's pool would hold a server thread until its keep-alive time
    // runs out: close them so that the server stops at once.
    close_idle_connections();
    server_->stop();
    thread_.join();
}

std::string TlsLoopbackServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<ConnectionRequest> TlsLoopbackServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t TlsLoopbackServer::connections_used() {
    std::lock_guard lock(mutex_);
    // Ports 40001, 40001 and 40002 give 2. A connection that only completed its handshake is not
    // counted.
    std::set<int> ports;
    for (const auto& r : requests_) ports.insert(r.client_port);
    return ports.size();
}

}  // namespace vistrel::testing
