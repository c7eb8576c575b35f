#pragma once
// What the shell has pages run: JSON values written into scripts.
#include <string>

#include "records/decode.hpp"

namespace vistrel {

// JSON as a script literal: ASCII only, so no line separator can end the string early.
inline std::string script_json(const Json& value) {
    return value.dump(-1, ' ', true, nlohmann::detail::error_handler_t::replace);
}

}  // namespace vistrel
