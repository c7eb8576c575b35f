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
std::optional<ResolvedContext> resolve(std::string_view app_name, std::string_view window_title);

// The same rules over any document and persona list.
std::optional<ResolvedContext> resolve_with(const Json& document, const std::vector<CustomPersona>& personas,
                                            std::string_view app_name, std::string_view window_title);

// Full Unicode lower-casing (ASCII-only for text that is not UTF-8).
std::string fold_case(std::string_view text);

}  // namespace vistrel
