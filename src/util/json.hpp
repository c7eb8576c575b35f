#pragma once
// The JSON value type of the whole program: objects keep their members in the order written.
#include <nlohmann/json.hpp>

namespace vistrel {

using Json = nlohmann::ordered_json;

}  // namespace vistrel
