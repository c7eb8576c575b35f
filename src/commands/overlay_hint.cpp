/*
 * Picks the texts of the overlay hint for one language out of a JSON catalogue embedded in the
 * program. overlay_hint passes the saved setting and the system's locale name to
 * interface_language_code, then reads the table stored under the code it gets back. Lookups go
 * through part, which answers an absent member with an empty object, so a missing catalogue, table
 * or text ends in the English fallbacks.
 */
#include "commands/overlay_hint.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "records/decode.hpp"
#include "stores/settings.hpp"
#include "util/embedded.hpp"

namespace vistrel {
namespace {

const Json& hint_catalogue() {
    // Parsed once, at the first call, and kept until the program ends, so the references part
    // hands out stay valid. Broken JSON gives a discarded value, which is no object and becomes
    // {}.
    static const Json catalogue = [] {
        auto text = find_embedded(embedded_overlay_hint(), "overlay_hint_texts.json");
        Json parsed = text ? Json::parse(*text, nullptr, false) : Json();
        return parsed.is_object() ? parsed : Json::object();
    }();
    return catalogue;
}

// A member of the catalogue, or an empty object: read in place, as it is read at every opening.
const Json& part(const Json& object, const std::string& key) {
    // Static because the function returns a reference: a local object would be gone by the time
    // the caller reads it.
    static const Json none = Json::object();
    return object.is_object() && object.contains(key) ? object[key] : none;
}

std::string text_of(const Json& table, const char* key, const char* fallback) {
    return table.contains(key) && table[key].is_string() ? table[key].get<std::string>() : fallback;
}

bool has_table(const std::string& code) { return !part(part(hint_catalogue(), "texts"), code).empty(); }

}  // namespace

std::string interface_language_code(std::string_view setting, std::string_view system_locale) {
    if (!setting.empty()) {
        const Json& code = part(part(hint_catalogue(), "languages"), std::string(setting));
        return code.is_string() ? code.get<std::string>() : "en";
    }
    // "de_DE.UTF-8" is cut at "_" to "de"; a name with none of these separators is kept whole.
    std::string code(system_locale.substr(0, system_locale.find_first_of("_-.@")));
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::tolower(c); });
    if (code == "nb" || code == "nn") code = "no";  // Norwegian Bokmål and Nynorsk
    return has_table(code) ? code : "en";
}

StrokeHint overlay_hint() {
    const char* const* system = g_get_language_names();
    const std::string code =
        interface_language_code(read_setting("interface_language").value_or(""), system && *system ? *system : "");
    const Json& table = part(part(hint_catalogue(), "texts"), code);
    StrokeHint hint;
    hint.circle = text_of(table, "circle", "to circle");
    hint.highlight = text_of(table, "highlight", "to highlight");
    hint.switch_mode = text_of(table, "switch_mode", "to switch mode");
    hint.escape = text_of(table, "esc", "ESC to cancel");
    hint.right_to_left = table.value("rtl", false);
    return hint;
}

}  // namespace vistrel
