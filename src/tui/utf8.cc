#include "tui/utf8.h"

#include <cstdint>

#include "cli/display_width.h"

namespace tamso::tui {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of a valid sequence starting at `pos`, or the length of its maximal invalid subpart
// negated (at least one byte), following the Encoding Standard's decoder.
int sequence_length(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  int need = 0;
  std::uint8_t lower = 0x80, upper = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) need = 1;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return -1;
  }
  for (int i = 1; i <= need; ++i) {
    if (pos + i >= text.size()) return -i;
    const std::uint8_t b = byte(pos + i);
    if (b < lower || b > upper) return -i;
    lower = 0x80;
    upper = 0xBF;
  }
  return need + 1;
}

}  // namespace

std::string_view next_char(std::string_view text, std::size_t& pos) {
  const int length = sequence_length(text, pos);
  if (length < 0) {
    pos += static_cast<std::size_t>(-length);
    return kReplacement;
  }
  std::string_view ch = text.substr(pos, static_cast<std::size_t>(length));
  pos += static_cast<std::size_t>(length);
  return ch;
}

std::size_t char_width(std::string_view ch) {
  if (ch.size() == 1) {
    const auto c = static_cast<unsigned char>(ch[0]);
    return c >= 0x20 && c < 0x7F ? 1 : 0;
  }
  return cli::display_width(ch);
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) next_char(text, pos);
  return count;
}

}  // namespace tamso::tui
