#pragma once
// Diagnostic lines of the analysis on standard error ("[API] ..."). Each line is written whole in
// one call. Callers never pass a key or a token.
#include <string_view>

namespace vistrel {

void api_log(std::string_view line);  // `line` ends with its own "\n"

}  // namespace vistrel
