#pragma once
#include <string_view>

#include "util/outcome.hpp"

namespace vistrel {

// Hands an absolute URL to the desktop's default handler.
Outcome<void> open_url_in_default_handler(std::string_view url);

}  // namespace vistrel
