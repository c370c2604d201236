/*
 * Splits UTF-8 text into characters and measures them; char_count repeats next_char, so a damaged
 * sequence is counted just as it is walked.
 */
#include "tui/utf8.h"

#include "cli/display_width.h"
#include "support/utf8.h"

namespace tamso::tui {

std::string_view next_char(std::string_view text, std::size_t& pos) {
  const utf8::Decoded decoded = utf8::decode_at(text, pos);
  const std::string_view ch = decoded.valid ? text.substr(pos, decoded.length) : utf8::kReplacementText;
  pos += decoded.length;
  return ch;
}

std::size_t char_width(std::string_view ch) {
  // Single bytes need no lookup: 0x20 to 0x7E take one column, while control bytes and DEL take
  // none.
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
