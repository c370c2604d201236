#pragma once
// A read position in UTF-8 text that keeps its line and column, for hand-written parsers whose
// failures name the place: "line 2, column 7: expected ':' after the key".

#include <cstddef>
#include <expected>
#include <string_view>

#include <fmt/format.h>

#include "support/error.h"

namespace tamso::text {

/// A place in a text: line and column count from 1, columns in code points.
struct Place {
  std::size_t line = 1;
  std::size_t column = 1;
};

/// Moves through a text byte by byte. A line feed starts a new line; a carriage return and
/// UTF-8 continuation bytes take no column. Copyable, so a parser can look ahead on a copy.
class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  /// The byte `ahead` bytes past the cursor, '\0' past the end.
  char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
  /// The text from the cursor on.
  std::string_view rest() const { return text_.substr(pos_); }
  /// The bytes between offset `from` and the cursor.
  std::string_view since(std::size_t from) const { return text_.substr(from, pos_ - from); }
  /// The cursor's offset in bytes.
  std::size_t offset() const { return pos_; }
  Place place() const { return {line_, column_}; }

  /// Moves over `bytes` bytes, stopping at the end.
  void advance(std::size_t bytes = 1);
  /// Moves over one UTF-8 character (its first byte and any continuation bytes) and returns it.
  std::string_view take_character();

  /// Reads the rest of a bracketed sequence whose opening bracket is behind the cursor, up to and
  /// over `close`: items separated by commas, a trailing comma allowed. `skip_blank` moves over
  /// blanks (a Result<void>() callable); `item` reads one item (the same). Failures say "expected
  /// ']' to close the `what`" and "expected ',' or ']' after the `item_name`".
  template <typename SkipBlank, typename Item>
  Result<void> sequence(char close, std::string_view what, std::string_view item_name, SkipBlank skip_blank,
                        Item item) {
    while (true) {
      if (auto skipped = skip_blank(); !skipped) return skipped;
      if (at_end()) return error(fmt::format("expected '{}' to close the {}", close, what));
      if (peek() == close) {
        advance();
        return {};
      }
      if (auto read = item(); !read) return read;
      if (auto skipped = skip_blank(); !skipped) return skipped;
      if (peek() == ',') {
        advance();
      } else if (at_end()) {
        return error(fmt::format("expected '{}' to close the {}", close, what));
      } else if (peek() != close) {
        return error(fmt::format("expected ',' or '{}' after the {}", close, item_name));
      }
    }
  }

  /// "line L, column C: message" at `at`.
  static std::unexpected<Error> error_at(Place at, std::string_view message);
  /// The same at the cursor.
  std::unexpected<Error> error(std::string_view message) const { return error_at(place(), message); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
};

}  // namespace tamso::text
