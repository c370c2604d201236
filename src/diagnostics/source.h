#pragma once
// A named text with its line index, prepared once and shared by every report rendered over it.

#include <cstddef>
#include <string>
#include <vector>

namespace tamso::diagnostics {

/// The source name and text of one file plus the line starts and lengths the renderer needs.
/// Offsets count characters (UTF-8 sequences), never bytes. Immutable once built.
class DiagnosticSource {
 public:
  /// One line of the text, without its line break.
  struct Line {
    std::size_t start_char = 0;
    std::size_t char_length = 0;
    std::size_t start_byte = 0;
    std::size_t byte_length = 0;
  };

  /// Builds the line index; "\n", "\r\n" and a lone "\r" end a line.
  DiagnosticSource(std::string name, std::string text);

  const std::string& name() const { return name_; }
  const std::string& text() const { return text_; }
  /// Hands the text over without a copy; the source is left without it.
  std::string take_text() && { return std::move(text_); }
  const std::vector<Line>& lines() const { return lines_; }

  /// The 0-based number of the line that holds character `offset`; an offset inside a line break
  /// belongs to the line it ends, one past the end of the text to the last line.
  std::size_t line_of(std::size_t offset) const;

 private:
  std::string name_;
  std::string text_;
  std::vector<Line> lines_;
};

}  // namespace tamso::diagnostics
