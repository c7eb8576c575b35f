/*
 * Encodes bytes six bits at a time and assembles three-part tokens from the result.
 */
#include "support/identity_tokens.hpp"

#include <cstdint>

namespace vistrel::testing {

std::string base64url(const std::string& bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 63];
        }
    }
    // Leftover bits are padded with zeros on the right: "M" (77) gives 19, "T", then 1 << 4 = 16,
    // "Q".
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
    return out;
}

std::string jwt(const std::string& payload_json) { return "eyJhbGciOiJSUzI1NiJ9." + base64url(payload_json) + ".sig"; }

// The email is inserted unescaped, so it must hold no quote or backslash.
std::string jwt_with_email(const std::string& email) { return jwt("{\"email\":\"" + email + "\"}"); }

}  // namespace vistrel::testing
