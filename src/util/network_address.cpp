/*
 * Splits an http or https address with libcurl's URL parser and sorts its host into loopback,
 * local network or neither. parse_http_address yields the lower-case, bracketless host that the
 * two host checks expect, since they compare names as given. Both checks try a host as a name
 * under localhost, then as IPv4, then as IPv6. No name is looked up, so the verdict rests on the
 * text alone.
 */
#include "util/network_address.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <array>
#include <cstdint>
#include <memory>

#include "util/text.hpp"

namespace vistrel {
namespace {

std::string url_part(CURLU* url, CURLUPart what, unsigned flags = 0) {
    char* part = nullptr;
    // A part that is absent and a part that cannot be read both come back as an empty string, and
    // callers test for that. libcurl allocates the text, so it is copied and then freed with
    // curl_free.
    if (curl_url_get(url, what, &part, flags) != CURLUE_OK || !part) return {};
    std::string out = part;
    curl_free(part);
    return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::optional<std::array<std::uint8_t, 4>> ipv4(std::string_view host) {
    std::array<std::uint8_t, 4> bytes{};
    // inet_pton needs a terminated string, which a view does not promise, hence the copy.
    if (inet_pton(AF_INET, std::string(host).c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

std::optional<std::array<std::uint8_t, 16>> ipv6(std::string_view host) {
    std::string text(host.substr(0, host.find('%')));  // without a zone ("fe80::1%eth0")
    std::array<std::uint8_t, 16> bytes{};
    if (inet_pton(AF_INET6, text.c_str(), bytes.data()) != 1) return std::nullopt;
    return bytes;
}

// The IPv4 address inside an IPv4-mapped IPv6 address (::ffff:a.b.c.d).
std::optional<std::array<std::uint8_t, 4>> mapped_ipv4(const std::array<std::uint8_t, 16>& v6) {
    for (int i = 0; i < 10; ++i)
        if (v6[i] != 0) return std::nullopt;
    if (v6[10] != 0xff || v6[11] != 0xff) return std::nullopt;
    return std::array<std::uint8_t, 4>{v6[12], v6[13], v6[14], v6[15]};
}

bool ipv4_private(const std::array<std::uint8_t, 4>& a) {
    // The masks keep the prefix bits: 172.31 passes since 31 & 0xf0 is 16, while 172.32 gives 32;
    // 100.127 passes since 127 & 0xc0 is 64, while 100.128 gives 128.
    return a[0] == 127 || a[0] == 10 || (a[0] == 172 && (a[1] & 0xf0) == 16) || (a[0] == 192 && a[1] == 168) ||
        (a[0] == 169 && a[1] == 254) || (a[0] == 100 && (a[1] & 0xc0) == 64);
}

bool is_localhost_name(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    return host == "localhost" || ends_with(host, ".localhost");
}

// A name the local network gives: a single label (as a router's DNS or /etc/hosts give them), or
// under a suffix that is never delegated on the internet.
bool is_local_network_name(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    if (host.empty()) return false;
    if (host.find('.') == std::string_view::npos) {
        // A label of digits could still be read as an IPv4 address by a resolver.
        const char first = host.front();
        return first >= 'a' && first <= 'z';
    }
    // Each suffix starts with its dot, so "nas.lan" matches and "nas.wlan" does not.
    for (std::string_view suffix : {".local", ".lan", ".home.arpa", ".internal"})
        if (ends_with(host, suffix)) return true;
    return false;
}

}  // namespace

std::optional<HttpAddress> parse_http_address(std::string_view text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
    HttpAddress out;
    out.scheme = to_lower_ascii(url_part(url.get(), CURLUPART_SCHEME));
    out.host = to_lower_ascii(url_part(url.get(), CURLUPART_HOST));
    if ((out.scheme != "http" && out.scheme != "https") || out.host.empty()) return std::nullopt;
    // libcurl returns an IPv6 host as "[::1]"; inet_pton reads it only without the brackets.
    if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
        out.host = out.host.substr(1, out.host.size() - 2);
    out.port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    out.has_credentials = !url_part(url.get(), CURLUPART_USER).empty() ||
        !url_part(url.get(), CURLUPART_PASSWORD).empty() || !url_part(url.get(), CURLUPART_OPTIONS).empty();
    return out;
}

std::string origin_text(const HttpAddress& address) {
    const bool v6 = address.host.find(':') != std::string::npos;
    return address.scheme + "://" + (v6 ? "[" + address.host + "]" : address.host) + ":" + address.port;
}

bool is_loopback_host(std::string_view host) {
    if (is_localhost_name(host)) return true;
    if (auto v4 = ipv4(host)) return (*v4)[0] == 127;
    if (auto v6 = ipv6(host)) {
        if (auto inner = mapped_ipv4(*v6)) return (*inner)[0] == 127;
        static constexpr std::array<std::uint8_t, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
        return *v6 == kLoopback;
    }
    return false;
}

bool is_local_network_host(std::string_view host) {
    if (is_loopback_host(host)) return true;
    // A literal address is settled here and never reaches the name rules at the end.
    if (auto v4 = ipv4(host)) return ipv4_private(*v4);
    if (auto v6 = ipv6(host)) {
        if (auto inner = mapped_ipv4(*v6)) return ipv4_private(*inner);
        // The mask drops the lowest bit, so first bytes 0xfc and 0xfd both match.
        const bool unique_local = ((*v6)[0] & 0xfe) == 0xfc;  // fc00::/7
        const bool link_local = (*v6)[0] == 0xfe && ((*v6)[1] & 0xc0) == 0x80;  // fe80::/10
        return unique_local || link_local;
    }
    return is_local_network_name(host);
}

}  // namespace vistrel
