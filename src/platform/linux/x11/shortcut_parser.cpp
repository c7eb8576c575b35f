// Shortcut texts as the main page's recorder writes them, read into X keysyms. The named keys come
// from the one list the recorder also uses (pages/lib/shortcut_keys.json); any other single
// character is the keysym the keyboard layouts use for it ("Ö", "É", "£", "Ж").
#include <glib.h>
#include <xkbcommon/xkbcommon.h>

#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/key_combo.hpp"
#include "util/embedded.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

// Named keys by their lower-case names: the browser's key name to the X keysym name.
const std::map<std::string, std::uint32_t>& named_keys() {
    static const std::map<std::string, std::uint32_t> table = [] {
        std::map<std::string, std::uint32_t> out;
        auto text = find_embedded(embedded_shortcut_keys(), "shortcut_keys.json");
        auto doc = nlohmann::json::parse(text.value_or("{}"));
        for (const auto& [name, keysym_name] : doc.items()) {
            xkb_keysym_t sym = xkb_keysym_from_name(keysym_name.get<std::string>().c_str(), XKB_KEYSYM_NO_FLAGS);
            if (sym != XKB_KEY_NoSymbol) out.emplace(to_lower_ascii(name), sym);
        }
        return out;
    }();
    return table;
}

std::vector<std::string> split_plus(std::string_view text) {
    std::vector<std::string> parts;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A "+" is the key itself when it is the last part ("Ctrl++").
        if (c == '+' && !current.empty()) {
            parts.push_back(current);
            current.clear();
        } else if (c == '+' && i + 1 == text.size()) {
            current = "+";
        } else if (c == '+') {
            parts.push_back("");
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

std::optional<unsigned> modifier(const std::string& lower) {
    if (lower == "cmd" || lower == "command" || lower == "super" || lower == "meta" || lower == "win") return kModSuper;
    if (lower == "ctrl" || lower == "control") return kModCtrl;
    if (lower == "alt" || lower == "option") return kModAlt;
    if (lower == "shift") return kModShift;
    return std::nullopt;
}

// The code point of a text made of exactly one UTF-8 character.
std::optional<char32_t> single_code_point(const std::string& text) {
    const char* s = text.c_str();
    if (!g_utf8_validate(s, static_cast<gssize>(text.size()), nullptr) || g_utf8_strlen(s, -1) != 1)
        return std::nullopt;
    return g_utf8_get_char(s);
}

std::optional<std::uint32_t> key(const std::string& name) {
    if (auto it = named_keys().find(to_lower_ascii(name)); it != named_keys().end()) return it->second;
    if (auto cp = single_code_point(name)) {
        if (*cp <= 0x20 || (*cp >= 0x7f && *cp < 0xa0)) return std::nullopt;  // controls and blanks
        xkb_keysym_t sym = xkb_utf32_to_keysym(*cp);
        if (sym == XKB_KEY_NoSymbol) return std::nullopt;
        // The lower-case keysym: "K" and "k" are one key, found whichever level the layout puts it on.
        return xkb_keysym_to_lower(sym);
    }
    return std::nullopt;  // a name the recorder never writes
}

}  // namespace

Outcome<KeyCombo> parse_shortcut(std::string_view text) {
    std::string trimmed = trim(text);
    if (trimmed.empty()) return Outcome<KeyCombo>::fail("the shortcut is empty");
    auto parts = split_plus(trimmed);
    KeyCombo combo;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string part = trim(parts[i]);
        auto mod = modifier(to_lower_ascii(part));
        if (!mod) return Outcome<KeyCombo>::fail("unknown modifier \"" + part + "\"");
        combo.modifiers |= *mod;
    }
    std::string last = trim(parts.back());
    if (last.empty()) return Outcome<KeyCombo>::fail("the shortcut has no key");
    if (modifier(to_lower_ascii(last))) return Outcome<KeyCombo>::fail("the shortcut has no key besides its modifiers");
    auto sym = key(last);
    if (!sym) return Outcome<KeyCombo>::fail("unknown key \"" + last + "\"");
    if (combo.modifiers == 0)
        return Outcome<KeyCombo>::fail("a global shortcut needs at least one of Cmd, Ctrl, Alt or Shift");
    combo.keysym = *sym;
    return Outcome<KeyCombo>::ok(combo);
}

std::string write_combo(const KeyCombo& combo, const std::array<const char*, 4>& modifier_names) {
    std::string out;
    const unsigned order[] = {kModCtrl, kModAlt, kModShift, kModSuper};
    for (std::size_t i = 0; i < 4; ++i)
        if (combo.modifiers & order[i]) out += modifier_names[i];
    char name[64] = "";
    xkb_keysym_get_name(combo.keysym, name, sizeof name);
    out.append(name);
    return out;
}

}  // namespace vistrel
