#pragma once
// Which kind of application the user is looking at, and therefore which expert role the model
// plays and which provider it prefers. Driven by the embedded document app_config.json and the
// user's custom personas (which come first).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/decode.hpp"
#include "records/records.hpp"

namespace vistrel {

inline constexpr const char* kFallbackDirective = "Act as an intuitive OS accessibility companion.";

struct ResolvedContext {
    std::string persona_directive;
    std::string preferred_model;
    bool operator==(const ResolvedContext&) const = default;
};

// The embedded application-context document, parsed once.
const Json& config();

// Resolves with the embedded document and the stored personas. Nothing: the application is on the
// privacy list.
//
// The application is known by `app_name` and its `other_names` (window class, app id, desktop-file
// id, program: a desktop entry may name an application anything), all folded to lower case:
// - the privacy list refuses it when any name contains a listed word;
// - a persona's application pattern applies when any name contains it;
// - the application mappings and the browser list match whole words of a name, in a row ("arc"
//   is no word of "Archive Manager"; "terminal" is one of "gnome-terminal-server").
std::optional<ResolvedContext> resolve(std::string_view app_name, std::string_view window_title,
                                       const std::vector<std::string>& other_names = {});

// The same rules over any document and persona list.
std::optional<ResolvedContext> resolve_with(const Json& document, const std::vector<CustomPersona>& personas,
                                            std::string_view app_name, std::string_view window_title,
                                            const std::vector<std::string>& other_names = {});

// Full Unicode lower-casing (ASCII-only for text that is not UTF-8).
std::string fold_case(std::string_view text);

}  // namespace vistrel
