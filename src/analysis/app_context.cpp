/*
 * Decides which persona text and preferred model an analysis gets from the application's names and
 * the window title. compile turns the JSON document into Rules with folded match keys, and
 * resolve_rules tries them in a fixed order against equally folded names and titles. An empty
 * result means the application is on the privacy list. resolve uses the embedded document,
 * compiled once, while resolve_with compiles the document it is given on each call.
 */
#include "analysis/app_context.hpp"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "stores/personas.hpp"
#include "util/embedded.hpp"
#include "util/text.hpp"

namespace vistrel {
namespace {

// The document in the form the rules read it: lists in the order they are tried, keys folded.
struct Rules {
    // Matched as plain substrings of the application's names, unlike mappings and browsers, which
    // need whole words.
    std::vector<std::string> privacy;
    // (folded key, category or nothing when the value is not a string), in byte order of the key
    std::vector<std::pair<std::string, std::optional<std::string>>> mappings;
    std::vector<std::string> browsers;
    // Same form and order as mappings, but looked up in the window title.
    std::vector<std::pair<std::string, std::optional<std::string>>> keywords;
    struct Category {
        std::optional<std::string> directive;
        std::optional<std::string> model;
    };
    // Keys keep their case, because they are looked up with the category names from the tables
    // above, whose values are not folded either.
    std::map<std::string, Category> categories;
};

// Gives null both for a missing key and for something that is not an object, so look-ups can be
// chained over a malformed document. A found value may have any type; the callers test it.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::vector<std::pair<std::string, std::optional<std::string>>> sorted_table(const Json* table) {
    std::vector<std::pair<std::string, std::optional<std::string>>> out;
    if (!table || !table->is_object()) return out;
    std::vector<std::pair<std::string, const Json*>> raw;
    for (auto it = table->begin(); it != table->end(); ++it) raw.emplace_back(it.key(), &it.value());
    // Sorted by the key as spelled, before folding: "Zed" comes before "arc" because capitals have
    // lower byte values. The order matters, since the first matching key wins.
    std::sort(raw.begin(), raw.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A value that is not a string keeps its key with an empty category, because the key still
    // ends the search when it matches.
    for (const auto& [key, value] : raw)
        out.emplace_back(fold_case(key), value->is_string() ? std::optional(value->get<std::string>()) : std::nullopt);
    return out;
}

std::vector<std::string> folded_strings(const Json* list) {
    std::vector<std::string> out;
    if (!list || !list->is_array()) return out;
    for (const auto& item : *list)
        if (item.is_string()) out.push_back(fold_case(item.get<std::string>()));
    return out;
}

// Missing or wrongly typed sections simply leave their lists empty, so this does not fail on a
// well-formed JSON document of another shape.
Rules compile(const Json& document) {
    Rules rules;
    rules.privacy = folded_strings(member(document, "privacy_blacklist"));
    rules.mappings = sorted_table(member(document, "app_mappings"));
    if (const Json* browser = member(document, "browser_rules")) {
        rules.browsers = folded_strings(member(*browser, "target_apps"));
        rules.keywords = sorted_table(member(*browser, "title_keywords"));
    }
    if (const Json* categories = member(document, "categories"); categories && categories->is_object()) {
        for (auto it = categories->begin(); it != categories->end(); ++it) {
            Rules::Category c;
            if (const Json* d = member(it.value(), "persona_directive"); d && d->is_string())
                c.directive = d->get<std::string>();
            if (const Json* m = member(it.value(), "model"); m && m->is_string()) c.model = m->get<std::string>();
            rules.categories.emplace(it.key(), std::move(c));
        }
    }
    return rules;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Folded text as its words, each between single spaces (" gnome terminal server "): ASCII letters
// and digits and every non-ASCII character make words, anything else parts them.
std::string spaced_words(std::string_view folded) {
    // The leading space lets the first word match like the others and gives back() a character to
    // look at.
    std::string out = " ";
    for (char c : folded) {
        const auto byte = static_cast<unsigned char>(c);
        const bool ascii_word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // All bytes of a multi-byte UTF-8 character are 0x80 or above, so such characters stay
        // whole.
        if (byte >= 0x80 || ascii_word)
            out += c;
        else if (out.back() != ' ')
            out += ' ';
    }
    // Text without any word stays a single space, which any_has_words relies on.
    if (out.back() != ' ') out += ' ';
    return out;
}

// An application as the rules see it: every name it has, folded, and the same as spaced words.
struct AppNames {
    std::vector<std::string> folded;
    // One entry for each entry of folded, in the same order.
    std::vector<std::string> words;

    AppNames(std::string_view app_name, const std::vector<std::string>& others) {
        folded.push_back(fold_case(app_name));
        for (const auto& other : others) folded.push_back(fold_case(other));
        for (const auto& name : folded) words.push_back(spaced_words(name));
    }

    // Whether one of the names contains `key` (folded).
    bool any_contains(std::string_view key) const {
        return std::any_of(folded.begin(), folded.end(), [&](const std::string& n) { return contains(n, key); });
    }

    // Whether one of the names has the words of `key` (folded), in a row: "arc" is no word of
    // "archive manager", "terminal" is one of "gnome-terminal-server".
    bool any_has_words(std::string_view key) const {
        const std::string wanted = spaced_words(key);
        // A key without letters or digits, such as "--", would otherwise be found in every name,
        // as each spaced form contains a space.
        if (wanted == " ") return false;
        return std::any_of(words.begin(), words.end(), [&](const std::string& n) { return contains(n, wanted); });
    }
};

// Appends each document with text to the directive under its own heading, in the persona's order;
// empty ones leave no heading. The model is passed on unchecked, and choose_provider falls back
// when it is unknown or has no key.
std::optional<ResolvedContext> from_persona(const CustomPersona& persona) {
    ResolvedContext out{persona.persona_directive, persona.model};
    for (const auto& doc : persona.documents) {
        if (doc.text.empty()) continue;
        out.persona_directive += "\n\n--- Reference: ";
        out.persona_directive += doc.name;
        out.persona_directive += " ---\n";
        out.persona_directive += doc.text;
    }
    return out;
}

// Tries the privacy list, then the personas, then the app mappings, then the browser rules. The
// privacy list comes first, so a persona cannot open up a listed application; it is matched
// against the names, not the title.
std::optional<ResolvedContext> resolve_rules(const Rules& rules, const std::vector<CustomPersona>& personas,
                                             std::string_view app_name, std::string_view window_title,
                                             const std::vector<std::string>& other_names) {
    const AppNames app(app_name, other_names);
    const std::string title = fold_case(window_title);

    // Refusing too much is the safe side here: any name that merely contains a listed word.
    for (const auto& word : rules.privacy)
        if (app.any_contains(word)) return std::nullopt;

    static constexpr std::string_view kBrowserPrefix = "browser:";
    for (const auto& persona : personas) {
        const std::string pattern = fold_case(persona.app_name_match);
        // A pattern such as "Browser:GitHub" folds to "browser:github", and "github" is then
        // looked for in the title. Other patterns are looked for in the application's names. The
        // first matching persona wins and the rules below are not used.
        const bool matches = pattern.size() > 7 && pattern.starts_with(kBrowserPrefix)
            ? contains(title, std::string_view(pattern).substr(kBrowserPrefix.size()))
            : app.any_contains(pattern);
        if (matches) return from_persona(persona);
    }

    std::optional<std::string> category;
    // Kept apart from category because a matching key with an unusable value ends the mapping
    // search but still leaves the choice to the browser rules.
    bool decided = false;
    for (const auto& [key, value] : rules.mappings) {
        if (!app.any_has_words(key)) continue;
        if (value) {
            category = value;
            decided = true;
        }
        break;  // the first contained key decides, even when its value is unusable
    }
    if (!decided) {
        const bool is_browser = std::any_of(rules.browsers.begin(), rules.browsers.end(),
                                            [&](const std::string& b) { return app.any_has_words(b); });
        if (is_browser) {
            // The first keyword found in the title decides; when its value is unusable, or none is
            // found, the general web category below applies.
            for (const auto& [keyword, value] : rules.keywords) {
                if (!contains(title, keyword)) continue;
                category = value;
                break;
            }
            if (!category) category = "CONTENT_WEB";
        } else {
            category = "GENERAL_UI";
        }
    }

    ResolvedContext out{kFallbackDirective, "claude"};
    // category has a value on each path by now. A category missing from the document leaves the
    // fallback directive and "claude" in place, and one that sets only a directive or only a model
    // replaces just that part.
    if (auto it = rules.categories.find(*category); it != rules.categories.end()) {
        if (it->second.directive) out.persona_directive = *it->second.directive;
        if (it->second.model) out.preferred_model = *it->second.model;
    }
    return out;
}

// Compiled on the first call and kept until the program ends, so the returned reference stays
// valid.
const Rules& embedded_rules() {
    static const Rules rules = compile(config());
    return rules;
}

}  // namespace

std::string fold_case(std::string_view text) {
    // g_utf8_strdown needs valid UTF-8, so other text gets only its ASCII letters lowered. Rules
    // and names must both pass through this function, or their comparisons would miss.
    if (!is_valid_utf8(text)) return to_lower_ascii(text);
    // ASCII needs no table look-ups.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return to_lower_ascii(text);
    gchar* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string out(lower);
    // GLib allocated the string, so it must be released with g_free, after the copy is taken.
    g_free(lower);
    return out;
}

const Json& config() {
    static const Json document = [] {
        auto text = find_embedded(embedded_analysis_config(), "app_config.json");
        // The false argument makes the parser return a discarded value instead of throwing, so a
        // missing document and a malformed one end in the same abort; without it there would be no
        // privacy list to apply.
        Json parsed = text ? Json::parse(*text, nullptr, false) : Json(Json::value_t::discarded);
        if (parsed.is_discarded()) {
            std::fputs("app_config.json is invalid JSON\n", stderr);
            std::abort();
        }
        return parsed;
    }();
    return document;
}

std::optional<ResolvedContext> resolve(std::string_view app_name, std::string_view window_title,
                                       const std::vector<std::string>& other_names) {
    // The personas are asked for on each call, while the rules are compiled only once.
    return resolve_rules(embedded_rules(), load_personas_from_disk(), app_name, window_title, other_names);
}

std::optional<ResolvedContext> resolve_with(const Json& document, const std::vector<CustomPersona>& personas,
                                            std::string_view app_name, std::string_view window_title,
                                            const std::vector<std::string>& other_names) {
    return resolve_rules(compile(document), personas, app_name, window_title, other_names);
}

}  // namespace vistrel
