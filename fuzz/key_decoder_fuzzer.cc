// libFuzzer entry for the terminal key decoder: the first byte sets the size of the pieces the rest
// arrives in. Bytes may arrive in any pieces, so the events must match those of one whole feed
// (an unfinished paste stays pending even after a flush, by design).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "tui/key_decoder.h"

namespace {

std::vector<tamso::tui::Event> decode(std::string_view bytes, std::size_t piece) {
  tamso::tui::KeyDecoder decoder;
  std::vector<tamso::tui::Event> events;
  tamso::tui::Event event;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decoder.feed(bytes.substr(at, piece));
    while (decoder.next(event)) events.push_back(event);
  }
  decoder.flush();
  while (decoder.next(event)) events.push_back(event);
  return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 16 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (decode(bytes, piece) != decode(bytes, bytes.size() + 1)) std::abort();
  return 0;
}
