#pragma once
// Internal to the reader: turns byte offsets into character marks.

#include <cstddef>
#include <string_view>
#include <vector>

#include "yaml/node.h"

namespace tamso::yaml {

/// Line starts and per-block character counts of one text, so that a byte offset becomes a mark
/// without rescanning the text. The text must outlive the index. Not for use by several threads.
class PositionIndex {
 public:
  explicit PositionIndex(std::string_view text);

  /// Whether every byte is ASCII: then characters are bytes, and the text is valid UTF-8.
  bool ascii() const { return ascii_; }
  /// The mark of byte `byte` (clamped to the end of the text).
  Mark mark_at(std::size_t byte) const {
    // Inline for the usual case: ASCII text, a byte on the line of the previous question.
    if (ascii_ && byte >= line_starts_[last_line_] &&
        (last_line_ + 1 < line_starts_.size() ? byte < line_starts_[last_line_ + 1] : byte <= text_.size())) {
      return Mark{byte, last_line_ + 1, byte - line_starts_[last_line_] + 1};
    }
    return slow_mark_at(byte);
  }
  /// The byte offset of a 1-based line and character column (clamped to the line's end).
  std::size_t byte_at(std::size_t line, std::size_t column) const;

 private:
  Mark slow_mark_at(std::size_t byte) const;
  std::size_t chars_between(std::size_t from, std::size_t to) const;
  std::size_t char_index(std::size_t byte) const;
  std::size_t line_of(std::size_t byte) const;

  static constexpr std::size_t kBlock = 64;
  std::string_view text_;
  std::vector<std::size_t> line_starts_;
  bool ascii_ = true;
  std::vector<std::size_t> chars_before_block_;  // only for text that is not ASCII
  // The reader asks for positions mostly in text order; the last line found is checked first.
  mutable std::size_t last_line_ = 0;
};

/// In valid UTF-8 text, the byte offset of the first character outside YAML's printable set (C0
/// and C1 controls other than tab, line breaks and U+0085; DEL; U+FFFE and U+FFFF), or npos.
std::size_t first_non_printable(std::string_view text);

}  // namespace tamso::yaml
