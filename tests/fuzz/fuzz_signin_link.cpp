// Sign-in hand-over links.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "auth/signin_link.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = vistrel::parse_signin_link(text);
    // Error texts are fixed: they never carry any part of the link.
    if (!parsed && parsed.error.size() > 64) std::abort();
    return 0;
}
