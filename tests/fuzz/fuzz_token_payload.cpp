// Identity tokens: the payload segment's base64url and JSON.
#include <cstdint>
#include <string>

#include "auth/session.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vistrel::token_email(text);
    vistrel::decode_base64url(text);
    return 0;
}
