// Stored shortcut texts and sign-in links.
#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "auth/signin_link.hpp"
#include "platform/deep_link.hpp"
#include "platform/key_combo.hpp"
#include "records/decode.hpp"
#include "util/embedded.hpp"

namespace vistrel {
namespace {

// Each row gives the whole expected result, since KeyCombo equality compares modifiers and keysym
// together. Letters are expected as the lower-case keysym: "Ctrl+Alt+K" gives XK_k, with no Shift
// added for the capital. In "Ctrl++" the first plus separates and the second is the key, so
// splitting at every plus would break that row.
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
        // Keys of other layouts, by the keysym the layouts give them (one key for both cases).
        {"Ctrl+Ö", kModCtrl, XK_odiaeresis},
        {"Ctrl+Shift+É", kModCtrl | kModShift, XK_eacute},
        {"Shift+£", kModShift, XK_sterling},
        {"Ctrl+Alt+Ж", kModCtrl | kModAlt, XK_Cyrillic_zhe},
        {"Alt+€", kModAlt, XK_EuroSign},
        {"Ctrl+ß", kModCtrl, XK_ssharp},
        {"Shift+!", kModShift, XK_exclam},
        {"Ctrl+ContextMenu", kModCtrl, XK_Menu},
        {"Ctrl+PageDown", kModCtrl, XK_Page_Down},
        {"Cmd+AudioVolumeUp", kModSuper, XF86XK_AudioRaiseVolume},
    };
    // An ASSERT that fails returns from the whole test, so the rows after it do not run; a failed
    // EXPECT lets the loop go on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_shortcut(c.text);
        // The value is dereferenced on the next line, so a refused text has to stop here, with the
        // parser's reason printed.
        ASSERT_TRUE(parsed) << parsed.error;
        EXPECT_EQ(*parsed.value, (KeyCombo{c.modifiers, c.keysym}));
    }
}

// The reasons are fragments of the message. Where a row gives the name in quotes, as for "Hyper",
// the message must also repeat the user's text; the plain "unknown key" rows leave that open.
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
        {"Ctrl+Return", "unknown key"},  // not a name the recorder writes
        {"Ctrl+SS", "unknown key"},
        {"Ctrl+Unidentified", "unknown key"},
        {"K", "at least one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_shortcut(c.text);
        EXPECT_FALSE(parsed);
        // A substring search keeps the full wording free to change. An empty error fails as well,
        // because no reason in the table is empty.
        EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << parsed.error;
    }
}

// Every key name the main page's recorder may write is one the parser reads.
TEST(ShortcutParsing, EveryNameOfTheSharedListIsRead) {
    auto text = find_embedded(embedded_shortcut_keys(), "shortcut_keys.json");
    ASSERT_TRUE(text);
    auto names = Json::parse(*text);
    // A list that was empty or cut short would let the loop below pass without checking much, so a
    // minimum size is required first.
    ASSERT_GT(names.size(), 40u);
    for (const auto& [name, keysym_name] : names.items()) {
        SCOPED_TRACE(name);
        // A key without a modifier is refused, as the "K" row above shows, so each name gets Ctrl
        // in front.
        auto parsed = parse_shortcut("Ctrl+" + name);
        ASSERT_TRUE(parsed) << parsed.error;
        // The list maps a key name to an XKB keysym name, and xkbcommon turns that into the number
        // to compare. Without flags its lookup is case-sensitive, and an unknown name gives
        // XKB_KEY_NoSymbol.
        EXPECT_EQ(parsed.value->keysym,
                  xkb_keysym_from_name(keysym_name.get<std::string>().c_str(), XKB_KEYSYM_NO_FLAGS));
    }
}

// Whether a key of the layout gives the keysym at some level, as the X server's key lookup finds it.
bool layout_has(const char* layout, std::uint32_t keysym) {
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // Only the layout is chosen here; for the null rules and model xkbcommon falls back to its
    // defaults.
    xkb_rule_names names{nullptr, nullptr, layout, nullptr, nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    bool found = false;
    // Walks every keycode and each of its shift levels, in layout 0 because only one layout is
    // compiled in. Both loops end at the first match.
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); keymap && !found && key <= xkb_keymap_max_keycode(keymap);
         ++key)
        for (xkb_level_index_t level = 0; !found && level < xkb_keymap_num_levels_for_key(keymap, key, 0); ++level) {
            const xkb_keysym_t* syms = nullptr;
            // One level can hold several keysyms, so the call returns a count. The array belongs
            // to the keymap and must be read before the keymap is released.
            int n = xkb_keymap_key_get_syms_by_level(keymap, key, 0, level, &syms);
            for (int i = 0; i < n; ++i) found = found || syms[i] == keysym;
        }
    xkb_keymap_unref(keymap);
    xkb_context_unref(ctx);
    return found;
}

// Ties the parser to real layouts: a keysym is of use only if some key produces it. The modifiers
// of the text play no part in the lookup. The two rows expecting false show that the search can
// fail, for example Ж on "us".
TEST(ShortcutParsing, RecordedKeysAreFoundOnTheLayoutThatTypedThem) {
    struct {
        const char* text;
        const char* layout;
        bool found;
    } cases[] = {
        {"Ctrl+Ö", "de", true},          {"Ctrl+Shift+É", "fr", true}, {"Shift+£", "gb", true},
        {"Ctrl+Alt+Ж", "ru", true},      {"Ctrl+ß", "de", true},       {"Ctrl+ContextMenu", "us", true},
        {"Cmd+Shift+Space", "us", true}, {"Ctrl+Alt+Ж", "us", false},  {"Ctrl+Ö", "us", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " on " + c.layout);
        auto parsed = parse_shortcut(c.text);
        ASSERT_TRUE(parsed) << parsed.error;
        EXPECT_EQ(layout_has(c.layout, parsed.value->keysym), c.found);
    }
}

// The order of the parameters is free, the last of a repeated one wins, and values are decoded
// after splitting: "x%26y" becomes "x&y" without starting a new parameter, and "a%2Bb+c" becomes
// "a+b c". Both tokens are required, and "AUTH" shows that the host is matched by case.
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
        // As the application reads the links the desktop hands over.
        std::optional<SigninLink> link;
        // The parser sees only what is_auth_link lets through. A row expecting nothing passes
        // whichever of the two refuses it.
        if (is_auth_link(c.url)) link = parse_signin_link(c.url).value;
        // Once both sides agree on having a value, the expected pair can be read below without a
        // check of its own.
        ASSERT_EQ(link.has_value(), c.expected.has_value());
        if (link) {
            EXPECT_EQ(link->id_token, c.expected->first);
            EXPECT_EQ(link->refresh_token, c.expected->second);
        }
    }
}

}  // namespace
}  // namespace vistrel
