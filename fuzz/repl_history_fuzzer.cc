// libFuzzer entry for the shell's history file: any text through the decoder; the entries it gives
// must come back unchanged through the encoder and the decoder, or a save would alter the history.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "repl/history.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamso::repl;
  const auto entries = decode_history(std::string_view(reinterpret_cast<const char*>(data), size));
  if (decode_history(encode_history(entries)) != entries) std::abort();
  History history;
  for (const auto& entry : entries) history.add(entry);
  if (history.entries().size() > kHistoryLimit) std::abort();
  return 0;
}
