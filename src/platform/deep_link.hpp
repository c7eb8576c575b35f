#pragma once
// Links that the desktop hands to the program. A sign-in link, vistrel://auth?id_token=...&
// refresh_token=..., is recognised here and read by the account's parser (auth/signin_link.hpp).
#include <string_view>

namespace vistrel {

// Whether `url` is addressed to the sign-in: the scheme vistrel and the host exactly "auth".
bool is_auth_link(std::string_view url);

}  // namespace vistrel
