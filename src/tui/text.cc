/*
 * Splits strings into lines, measures them in display columns and draws a line into a buffer.
 * Styles are layered from the widget's base through the line to the span.
 */
#include "tui/text.h"

#include "cli/display_width.h"

namespace tamso::tui {

std::size_t Span::width() const { return cli::display_width(content); }

std::size_t Line::width() const {
  std::size_t total = 0;
  for (const Span& span : spans) total += span.width();
  return total;
}

std::string Line::plain() const {
  std::string text;
  for (const Span& span : spans) text += span.content;
  return text;
}

Text::Text(std::string_view raw, Style st) : style(st) {
  std::size_t start = 0;
  while (true) {
    // Text after the last break is a line too, even when empty: "a\n" gives "a" and "", and an
    // empty string gives one empty line.
    const std::size_t end = raw.find('\n', start);
    lines.emplace_back(std::string(raw.substr(start, end == std::string_view::npos ? raw.npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

void draw_line(Buffer& buf, std::uint16_t x, std::uint16_t y, std::uint16_t width, const Line& line,
               Alignment alignment, const Style& base) {
  const Alignment a = line.alignment.value_or(alignment);
  const std::size_t line_width = line.width();
  std::size_t offset = 0;
  // With width 10, a 4-column line starts at offset 3 centred and 6 right-aligned. A line too wide
  // starts at the left.
  if (line_width < width) {
    if (a == Alignment::Center) offset = (width - line_width) / 2;
    if (a == Alignment::Right) offset = width - line_width;
  }
  const Style line_style = base.patch(line.style);
  buf.set_style(Rect{x, y, width, 1}, line.style);
  auto cx = static_cast<std::uint16_t>(x + offset);
  const std::uint16_t end = x + width;
  for (const Span& span : line.spans) {
    if (cx >= end) break;
    cx = buf.set_string(cx, y, span.content, line_style.patch(span.style), end - cx);
  }
}

}  // namespace tamso::tui
