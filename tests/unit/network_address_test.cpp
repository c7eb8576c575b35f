// Where an address points: this machine, the local network, or elsewhere.
#include <gtest/gtest.h>

#include "analysis/local_server.hpp"
#include "util/network_address.hpp"

using namespace vistrel;

TEST(NetworkAddress, ParsesTheOriginAsTheRequestWouldReachIt) {
    struct {
        const char* url;
        const char* origin;
        bool credentials;
    } cases[] = {
        {"http://127.0.0.1:11434", "http://127.0.0.1:11434", false},
        {"HTTP://LocalHost/v1", "http://localhost:80", false},
        {"https://models.example.com/prefix", "https://models.example.com:443", false},
        {"http://[::1]:8080", "http://[::1]:8080", false},
        {"http://user:pw@127.0.0.1:1", "http://127.0.0.1:1", true},
        {"http://user@127.0.0.1:1", "http://127.0.0.1:1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto parsed = parse_http_address(c.url);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(origin_text(*parsed), c.origin);
        EXPECT_EQ(parsed->has_credentials, c.credentials);
    }
    for (const char* bad : {"", "localhost:11434", "ftp://h/", "http://", "not a url"})
        EXPECT_FALSE(parse_http_address(bad)) << bad;
}

TEST(NetworkAddress, LoopbackAndLocalNetworkHosts) {
    struct {
        const char* host;
        bool loopback;
        bool local_network;
    } cases[] = {
        {"localhost", true, true},
        {"localhost.", true, true},
        {"ollama.localhost", true, true},
        {"127.0.0.1", true, true},
        {"127.8.9.10", true, true},
        {"::1", true, true},
        {"::ffff:127.0.0.1", true, true},
        {"10.1.2.3", false, true},
        {"172.16.0.1", false, true},
        {"172.31.255.255", false, true},
        {"192.168.1.20", false, true},
        {"169.254.3.4", false, true},
        {"100.100.1.1", false, true},
        {"fd12:3456::1", false, true},
        {"fe80::1", false, true},
        {"::ffff:192.168.0.2", false, true},
        {"gpu-box", false, true},
        {"ollama.local", false, true},
        {"nas.lan", false, true},
        {"box.home.arpa", false, true},
        {"llm.internal", false, true},
        {"172.32.0.1", false, false},
        {"8.8.8.8", false, false},
        {"2001:db8::1", false, false},
        {"::ffff:8.8.8.8", false, false},
        {"api.example.com", false, false},
        {"localhost.example.com", false, false},
        {"134744072", false, false},
        {"0x8080808", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_loopback_host(c.host), c.loopback);
        EXPECT_EQ(is_local_network_host(c.host), c.local_network);
    }
}

TEST(LocalServerAddress, PlainHttpOnlyNearbyAndNoCredentials) {
    struct {
        const char* url;
        const char* problem;  // the start of the error text; nullptr when accepted
    } cases[] = {
        {"http://127.0.0.1:11434", nullptr},
        {"http://localhost:8080/v1", nullptr},
        {"http://[::1]:1234", nullptr},
        {"http://192.168.1.20:11434", nullptr},
        {"http://[fd00::5]:8000", nullptr},
        {"https://models.example.com", nullptr},
        {"https://8.8.8.8", nullptr},
        {"http://models.example.com", "Invalid server address: plain http:// is only allowed"},
        {"http://8.8.8.8:11434", "Invalid server address: plain http:// is only allowed"},
        {"http://[2001:db8::1]", "Invalid server address: plain http:// is only allowed"},
        {"http://134744072:11434", "Invalid server address: plain http:// is only allowed"},
        {"http://me:secret@127.0.0.1:11434", "Invalid server address: it must not hold a user name or password"},
        {"https://token@models.example.com", "Invalid server address: it must not hold a user name or password"},
        {"ftp://127.0.0.1", "Invalid server address: it must be an http:// or https:// address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Outcome<void> usable = check_local_server_address(c.url);
        if (!c.problem) {
            EXPECT_TRUE(usable) << usable.error;
            continue;
        }
        ASSERT_FALSE(usable);
        EXPECT_EQ(usable.error.rfind(c.problem, 0), 0u) << usable.error;
        EXPECT_EQ(usable.error.find("secret"), std::string::npos);
    }
}
