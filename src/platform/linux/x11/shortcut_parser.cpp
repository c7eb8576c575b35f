// Shortcut texts as the main page's recorder writes them, read into X keysyms.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/key_combo.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

struct Named {
    const char* name;
    std::uint32_t keysym;
};

// Key names as a browser's KeyboardEvent.key reports them, plus a few common spellings.
constexpr Named kNamedKeys[] = {
    {"space", XK_space},       {"enter", XK_Return},       {"return", XK_Return},
    {"tab", XK_Tab},           {"escape", XK_Escape},      {"esc", XK_Escape},
    {"backspace", XK_BackSpace}, {"delete", XK_Delete},    {"insert", XK_Insert},
    {"home", XK_Home},         {"end", XK_End},            {"pageup", XK_Page_Up},
    {"pagedown", XK_Page_Down}, {"arrowup", XK_Up},        {"arrowdown", XK_Down},
    {"arrowleft", XK_Left},    {"arrowright", XK_Right},   {"up", XK_Up},
    {"down", XK_Down},         {"left", XK_Left},          {"right", XK_Right},
    {"printscreen", XK_Print}, {"print", XK_Print},        {"pause", XK_Pause},
    {"plus", XK_plus},         {"minus", XK_minus},        {"comma", XK_comma},
    {"period", XK_period},
};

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
    if (lower == "cmd" || lower == "command" || lower == "super" || lower == "meta" || lower == "win")
        return kModSuper;
    if (lower == "ctrl" || lower == "control") return kModCtrl;
    if (lower == "alt" || lower == "option") return kModAlt;
    if (lower == "shift") return kModShift;
    return std::nullopt;
}

std::optional<std::uint32_t> key(const std::string& name) {
    std::string lower = to_lower_ascii(name);
    for (const auto& k : kNamedKeys)
        if (lower == k.name) return k.keysym;
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (std::isalpha(c)) return static_cast<std::uint32_t>(std::tolower(c));  // XK_a..XK_z
        if (c > 0x20 && c < 0x7f) return c;  // Latin-1 keysyms equal their code points
        return std::nullopt;
    }
    if (lower.size() >= 2 && lower[0] == 'f' && std::isdigit(static_cast<unsigned char>(lower[1]))) {
        int n = std::atoi(lower.c_str() + 1);
        if (n >= 1 && n <= 24 && std::to_string(n) == lower.substr(1)) return XK_F1 + (n - 1);
        return std::nullopt;
    }
    KeySym sym = XStringToKeysym(name.c_str());  // X's own names, e.g. "KP_Add"
    if (sym != NoSymbol) return static_cast<std::uint32_t>(sym);
    return std::nullopt;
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

}  // namespace vistrel
