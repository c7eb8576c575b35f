#pragma once
// The sign-in hand-over link, whichever way it arrives (the desktop opening a vistrel://auth link,
// or a link pasted into the main window): the tokens it carries and the sign-in's state.
#include <optional>
#include <string>
#include <string_view>

#include "util/outcome.hpp"

namespace vistrel {

struct SigninLink {
    std::string id_token;
    std::string refresh_token;
    std::optional<std::string> state;  // the sign-in's state, when the sign-in page sent it back
    bool operator==(const SigninLink&) const = default;
};

// Reads the link's query as form pairs ("+" a space, "%XX" a byte, the bytes as UTF-8), the last of
// each name winning; any scheme and host. Fails with "Not a valid URL: ..." or "URL is missing
// id_token or refresh_token."; no error text quotes the link.
Outcome<SigninLink> parse_signin_link(std::string_view url);

}  // namespace vistrel
