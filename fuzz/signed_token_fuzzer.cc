// libFuzzer entry for signed tokens and key sets: the first line is the token, the rest the key set
// document; the token is read unchecked and validated against the key set at a fixed time.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/signed_token.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso::auth;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view token = input.substr(0, newline);
  const std::string_view jwks = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
  (void)decode_claims_unverified(token);
  // 2023-11-14, before the seeds' expiry.
  (void)validate_jwt_at(token, jwks, 1700000000);
  return 0;
}
