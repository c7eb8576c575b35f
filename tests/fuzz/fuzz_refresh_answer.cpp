// The token endpoint's answers.
#include <cstdint>
#include <string>

#include "auth/session.hpp"

// The raw input also goes straight to token_lifetime, so that code is reached even when the input
// does not parse as an answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = vistrel::parse_refresh_response(text);
    if (parsed) vistrel::refreshed_token_expiry(vistrel::unix_now(), vistrel::token_lifetime(parsed.value->expires_in));
    vistrel::token_lifetime(text);
    return 0;
}
