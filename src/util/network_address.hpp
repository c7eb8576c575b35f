#pragma once
// Where an http(s) address points: this machine, the local network, or anywhere else. Read with
// libcurl's own URL parser, so that the host judged is the host the request goes to.
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

struct HttpAddress {
    std::string scheme;  // "http" or "https"
    std::string host;  // lower case; an IPv6 address without its brackets
    std::string port;  // always given: the scheme's default when the address has none
    bool has_credentials = false;  // a user name or password before the host
};

// Nothing unless `url` is an absolute http or https address with a host.
std::optional<HttpAddress> parse_http_address(std::string_view url);

// "scheme://host:port", the port always written: addresses of one origin give the same text.
std::string origin_text(const HttpAddress& address);

// This machine: "localhost" and names under it, 127.0.0.0/8, ::1 (also IPv4-mapped).
bool is_loopback_host(std::string_view host);

// This machine, or an address or name of the local network: 10/8, 172.16/12, 192.168/16, the
// shared range 100.64/10, link-local addresses, IPv6 unique-local addresses, names without a dot
// and names under .local, .lan, .home.arpa and .internal.
bool is_local_network_host(std::string_view host);

}  // namespace vistrel
