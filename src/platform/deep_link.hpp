#pragma once
// Links that the desktop hands to the program: vistrel://auth?id_token=...&refresh_token=...
#include <optional>
#include <string>
#include <string_view>

namespace vistrel {

struct AuthLink {
    std::string id_token;
    std::string refresh_token;
    std::optional<std::string> state;  // the sign-in's state, when the sign-in page sent it back
};

// The two tokens of a sign-in link and its "state" (percent-decoded, the last of each key winning);
// nothing unless the scheme is vistrel, the host exactly "auth" and both tokens are there.
std::optional<AuthLink> parse_auth_link(std::string_view url);

}  // namespace vistrel
