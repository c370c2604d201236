#pragma once
// Styled text for widgets: spans of one style, lines of spans, texts of lines.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tui/buffer.h"
#include "tui/style.h"

namespace tamso::tui {

enum class Alignment : std::uint8_t { Left, Center, Right };

/// A piece of text in one style.
struct Span {
  std::string content;
  Style style;

  Span() = default;
  Span(std::string text, Style s = {}) : content(std::move(text)), style(s) {}  // NOLINT: implicit from text
  Span(const char* text, Style s = {}) : content(text), style(s) {}             // NOLINT
  /// Display columns.
  std::size_t width() const;
};

/// One line of spans; its style lies under theirs, its alignment (when set) overrides the widget's.
struct Line {
  std::vector<Span> spans;
  Style style;
  std::optional<Alignment> alignment;

  Line() = default;
  Line(std::vector<Span> s, Style st = {}) : spans(std::move(s)), style(st) {}  // NOLINT
  Line(Span s) : spans{std::move(s)} {}                                      // NOLINT
  Line(std::string text, Style st = {}) : spans{Span(std::move(text))}, style(st) {}  // NOLINT
  Line(const char* text) : spans{Span(text)} {}                              // NOLINT
  Line aligned(Alignment a) const { Line l = *this; l.alignment = a; return l; }
  /// Display columns.
  std::size_t width() const;
  /// The spans' text without styles.
  std::string plain() const;
};

/// Lines of text; a text given as one string is split at its line breaks.
struct Text {
  std::vector<Line> lines;
  Style style;

  Text() = default;
  Text(std::vector<Line> l) : lines(std::move(l)) {}  // NOLINT
  Text(Line l) : lines{std::move(l)} {}               // NOLINT
  Text(std::string_view raw, Style st = {});           // NOLINT
  Text(const char* raw) : Text(std::string_view(raw)) {}  // NOLINT
  Text(const std::string& raw) : Text(std::string_view(raw)) {}  // NOLINT
};

/// Draws `line` at (x, y) within `width` columns, aligned; `base` lies under the line's own style.
void draw_line(Buffer& buf, std::uint16_t x, std::uint16_t y, std::uint16_t width, const Line& line,
               Alignment alignment, const Style& base = {});

}  // namespace tamso::tui
