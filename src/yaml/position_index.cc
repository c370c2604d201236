/*
 * Maps byte offsets to line, column and character index and back, and finds characters YAML does
 * not allow. The constructor scans the text once for line starts and, unless it is all ASCII, for
 * character counts per block; later questions combine these tables with a short count. line_of
 * remembers its last answer, which also feeds the inline path of mark_at.
 */
#include "yaml/position_index.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "support/utf8.h"

namespace tamso::yaml {

namespace {

bool is_ascii(std::string_view text) {
  // Eight bytes at a time: only the high bits matter.
  std::uint64_t high = 0;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    // memcpy because the text need not be aligned for a 64-bit read; byte order is irrelevant, as
    // the mask is the same for each byte.
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<std::uint8_t>(text[i]);
  return (high & 0x8080808080808080ULL) == 0;
}

}  // namespace

PositionIndex::PositionIndex(std::string_view text) : text_(text), ascii_(is_ascii(text)) {
  line_starts_.reserve(text.size() / 32 + 1);
  line_starts_.push_back(0);
  if (text.find('\r') == std::string_view::npos) {
    for (std::size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) line_starts_.push_back(at + 1);
  } else {
    // In "a\r\nb" the "\r" is passed over and the "\n" records the start, giving 0 and 3.
    for (std::size_t i = 0; i < text.size(); ++i) {
      // "\n", "\r\n" and a lone "\r" each end a line.
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) line_starts_.push_back(i + 1);
    }
  }
  if (ascii_) return;  // characters are bytes: nothing needs counting
  chars_before_block_.reserve(text.size() / kBlock + 2);
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % kBlock == 0) chars_before_block_.push_back(chars);
    if (!utf8::is_continuation(text[i])) ++chars;
  }
  // Closes the table for a text whose size is a multiple of kBlock: with 128 bytes, the end offset
  // 128 reads entry 2, which the loop did not write.
  chars_before_block_.push_back(chars);
}

std::size_t PositionIndex::chars_between(std::size_t from, std::size_t to) const {
  if (ascii_) return to - from;
  return utf8::count_characters(text_.substr(from, to - from));
}

std::size_t PositionIndex::char_index(std::size_t byte) const {
  if (ascii_) return byte;
  const std::size_t block = byte / kBlock;
  // Byte 150 takes entry 2, the characters begun before byte 128, and counts only bytes 128 to
  // 149.
  return chars_before_block_[block] + chars_between(block * kBlock, byte);
}

// The 0-based line holding `byte`.
std::size_t PositionIndex::line_of(std::size_t byte) const {
  const auto holds = [&](std::size_t line) {
    return line_starts_[line] <= byte && (line + 1 == line_starts_.size() || byte < line_starts_[line + 1]);
  };
  if (holds(last_line_)) return last_line_;
  if (last_line_ + 1 < line_starts_.size() && holds(last_line_ + 1)) return ++last_line_;
  const auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), byte);
  last_line_ = static_cast<std::size_t>(after - line_starts_.begin()) - 1;
  return last_line_;
}

Mark PositionIndex::slow_mark_at(std::size_t byte) const {
  byte = std::min(byte, text_.size());
  const std::size_t line = line_of(byte);
  return Mark{char_index(byte), line + 1, chars_between(line_starts_[line], byte) + 1};
}

std::size_t PositionIndex::byte_at(std::size_t line, std::size_t column) const {
  if (line == 0) return 0;
  if (line > line_starts_.size()) return text_.size();
  std::size_t byte = line_starts_[line - 1];
  const std::size_t line_end = line < line_starts_.size() ? line_starts_[line] : text_.size();
  const std::string_view through_line = text_.substr(0, line_end);
  for (std::size_t seen = 1; byte < line_end && seen < column; ++seen) byte = utf8::next_boundary(through_line, byte);
  return byte;
}

std::size_t first_non_printable(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if ((c >= 0x20 && c < 0x7F) || c == '\n') continue;  // the usual case, decided at once
    // Bytes past the end read as 0, which matches none of the sequences below.
    const auto next = [&](std::size_t k) { return i + k < text.size() ? static_cast<std::uint8_t>(text[i + k]) : 0u; };
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return i;
    // U+0080 to U+009F are encoded as C2 80 to C2 9F; C2 85 is the permitted U+0085.
    if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F && next(1) != 0x85) return i;
    if (c == 0xEF && next(1) == 0xBF && (next(2) == 0xBE || next(2) == 0xBF)) return i;
  }
  return std::string_view::npos;
}

}  // namespace tamso::yaml
