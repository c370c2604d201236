// libFuzzer entry for the token store's content: any bytes opened as a sealed store and read as the
// plaintext document. A document that reads must read back equal after writing and sealing, or a
// save would change what was stored.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "auth/token_store.h"
#include "auth/token_store_cipher.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso::auth;
  constexpr std::string_view key = "fuzz key material";
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)open_token_store(input, key);
  auto entries = parse_token_store(input);
  if (!entries) return 0;
  auto written = serialize_token_store(*entries);
  if (!written) return 0;
  auto sealed = seal_token_store(*written, key);
  if (!sealed) std::abort();
  auto opened = open_token_store(*sealed, key);
  if (!opened || *opened != *written) std::abort();
  auto reread = parse_token_store(*opened);
  if (!reread || *reread != *entries) std::abort();
  return 0;
}
