#pragma once
// The overlay hint's texts in the interface's language, from the pages' own catalogue (compiled in
// at build time), so that the window can show the hint in its first frame.
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace vistrel {

// The catalogue's code for an interface-language setting (a language name such as "German"), or,
// when it is empty, for the system's locale name ("de_DE.UTF-8"); "en" for any language the
// catalogue lacks. The pages choose their language by the same rule.
std::string interface_language_code(std::string_view setting, std::string_view system_locale);

// The hint in the language the user's setting and the system's locale choose.
StrokeHint overlay_hint();

}  // namespace vistrel
