#pragma once
// Identity tokens as the tests build them: the payload in unpadded base64url between a fixed
// header and a dummy signature.
#include <string>

namespace vistrel::testing {

// Unpadded base64url of `bytes`, the encoding of a token's segments.
std::string base64url(const std::string& bytes);

// A token whose payload is `payload_json`.
std::string jwt(const std::string& payload_json);

// A token whose payload is {"email":"<email>"}.
std::string jwt_with_email(const std::string& email);

}  // namespace vistrel::testing
