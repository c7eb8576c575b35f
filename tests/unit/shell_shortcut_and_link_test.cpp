// Stored shortcut texts and sign-in links.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/deep_link.hpp"
#include "platform/key_combo.hpp"

namespace vistrel {
namespace {

TEST(ShortcutParsing, Accepted) {
    struct {
        const char* text;
        unsigned modifiers;
        std::uint32_t keysym;
    } cases[] = {
        {"Cmd+Shift+Space", kModSuper | kModShift, XK_space},
        {"  Cmd+Shift+Space \n", kModSuper | kModShift, XK_space},
        {"Ctrl+Alt+K", kModCtrl | kModAlt, XK_k},
        {"Alt+F5", kModAlt, XK_F5},
        {"Cmd+ArrowUp", kModSuper, XK_Up},
        {"Ctrl+Enter", kModCtrl, XK_Return},
        {"Shift+7", kModShift, XK_7},
        {"Ctrl++", kModCtrl, XK_plus},
        {"Ctrl+,", kModCtrl, XK_comma},
        {"ctrl+shift+f12", kModCtrl | kModShift, XK_F12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_shortcut(c.text);
        ASSERT_TRUE(parsed) << parsed.error;
        EXPECT_EQ(*parsed.value, (KeyCombo{c.modifiers, c.keysym}));
    }
}

TEST(ShortcutParsing, RefusedWithAReason) {
    struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "empty"},
        {"   ", "empty"},
        {"Cmd+Shift", "no key"},
        {"Cmd+", "no key"},
        {"Hyper+K", "unknown modifier \"Hyper\""},
        {"Cmd+Bogus", "unknown key \"Bogus\""},
        {"Cmd+F25", "unknown key"},
        {"K", "at least one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_shortcut(c.text);
        EXPECT_FALSE(parsed);
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
    }
}

TEST(AuthLinks, TokensOfASignInLink) {
    struct {
        const char* url;
        std::optional<std::pair<std::string, std::string>> expected;  // id, refresh
    } cases[] = {
        {"vistrel://auth?id_token=I&refresh_token=R", std::pair{"I", "R"}},
        {"vistrel://auth?refresh_token=R&id_token=I", std::pair{"I", "R"}},
        {"vistrel://auth?id_token=first&refresh_token=R&id_token=second", std::pair{"second", "R"}},
        {"vistrel://auth?id_token=a%2Bb+c&refresh_token=x%26y&other=1", std::pair{"a+b c", "x&y"}},
        {"vistrel://auth/?id_token=I&refresh_token=R", std::pair{"I", "R"}},
        {"vistrel://auth?id_token=I", std::nullopt},
        {"vistrel://auth?refresh_token=R", std::nullopt},
        {"vistrel://AUTH?id_token=I&refresh_token=R", std::nullopt},
        {"vistrel://app?id_token=I&refresh_token=R", std::nullopt},
        {"https://auth?id_token=I&refresh_token=R", std::nullopt},
        {"vistrel://auth", std::nullopt},
        {"not a url", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto link = parse_auth_link(c.url);
        ASSERT_EQ(link.has_value(), c.expected.has_value());
        if (link) {
            EXPECT_EQ(link->id_token, c.expected->first);
            EXPECT_EQ(link->refresh_token, c.expected->second);
        }
    }
}

}  // namespace
}  // namespace vistrel
