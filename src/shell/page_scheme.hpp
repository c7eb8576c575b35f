#pragma once
// Where the pages come from.

namespace vistrel {

inline constexpr const char* kAppOrigin = "vistrel://app/";

}  // namespace vistrel
