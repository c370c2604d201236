/*
 * Indexes a text by line in a single pass, so that a character offset can later be mapped to its
 * line by binary search.
 */
#include "diagnostics/source.h"

#include <algorithm>
#include <cstdint>

#include "support/utf8.h"

namespace tamso::diagnostics {

DiagnosticSource::DiagnosticSource(std::string name, std::string text) : name_(std::move(name)), text_(std::move(text)) {
  Line line;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    const char c = text_[i];
    if (c == '\n' || c == '\r') {
      line.byte_length = i - line.start_byte;
      line.char_length = chars - line.start_char;
      lines_.push_back(line);
      const bool crlf = c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n';
      // Steps over the "\n" so that "\r\n" ends one line, yet counts two characters: in "a\r\nb"
      // the second line starts at character 3.
      if (crlf) ++i;
      chars += crlf ? 2 : 1;
      line = Line{chars, 0, i + 1, 0};
      continue;
    }
    if (!utf8::is_continuation(c)) ++chars;
  }
  line.byte_length = text_.size() - line.start_byte;
  line.char_length = chars - line.start_char;
  lines_.push_back(line);
}

std::size_t DiagnosticSource::line_of(std::size_t offset) const {
  const auto after = std::upper_bound(lines_.begin(), lines_.end(), offset,
                                      [](std::size_t value, const Line& line) { return value < line.start_char; });
  // Even an empty text has a line starting at 0, so the subtraction cannot wrap.
  return static_cast<std::size_t>(after - lines_.begin()) - 1;
}

}  // namespace tamso::diagnostics
