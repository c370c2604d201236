/*
 * Moves the cursor so that line and column stay in step with the byte offset; take_character goes
 * through advance for that reason.
 */
#include "support/text_cursor.h"

#include <fmt/format.h>

#include "support/utf8.h"

namespace tamso::text {

void TextCursor::advance(std::size_t bytes) {
  for (std::size_t i = 0; i < bytes && pos_ < text_.size(); ++i, ++pos_) {
    const char byte = text_[pos_];
    if (byte == '\n') {
      ++line_;
      column_ = 1;
    } else if (!utf8::is_continuation(byte) && byte != '\r') {
      ++column_;
    }
  }
}

std::string_view TextCursor::take_character() {
  const std::size_t start = pos_;
  // At the end next_boundary still asks for one byte more, but advance stops there and the result
  // is empty.
  advance(utf8::next_boundary(text_, pos_) - pos_);
  return since(start);
}

std::unexpected<Error> TextCursor::error_at(Place at, std::string_view message) {
  return std::unexpected(Error(fmt::format("line {}, column {}: {}", at.line, at.column, message)));
}

}  // namespace tamso::text
