// libFuzzer entry for the hosted service's answer to the token exchange: any body through the
// reply reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "auth/token_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)tamso::auth::parse_token_response(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
