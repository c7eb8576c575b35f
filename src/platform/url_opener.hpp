#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

// Hands an absolute URL to the desktop's default handler; returns the error text on failure.
std::optional<std::string> open_url_in_default_handler(std::string_view url);

}  // namespace vistrel
