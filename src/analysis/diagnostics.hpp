#pragma once
// Diagnostic lines of the analysis on standard error ("[API] ..."). Each line is written whole in
// one call, its control characters escaped (util/log.hpp). Callers never pass a key or a token.
#include <string_view>

namespace vistrel {

void api_log(std::string_view line);  // `line` ends with its own "\n"

}  // namespace vistrel
