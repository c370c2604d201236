/*
 * Turns styled text into rows of glyphs and draws the rows that fall inside the area. Both render
 * and line_count go through layout_rows, so a count agrees with what is drawn at the same width.
 * Vertical scrolling picks rows after wrapping, while horizontal scrolling skips columns within a
 * row.
 */
#include "tui/paragraph.h"

#include <vector>

#include "tui/utf8.h"

namespace tamso::tui {

namespace {

// One character with its combining marks, its style and its columns.
struct Glyph {
  std::string symbol;
  Style style;
  std::size_t width = 0;
  bool blank = false;
};

// One screen row, with the alignment and style of its source line, so that each row broken from a
// line is aligned by its own width.
struct WrappedRow {
  std::vector<Glyph> glyphs;
  Alignment alignment = Alignment::Left;
  Style style;
  std::size_t width() const {
    std::size_t w = 0;
    for (const Glyph& g : glyphs) w += g.width;
    return w;
  }
};

std::vector<Glyph> glyphs_of(const Line& line) {
  std::vector<Glyph> glyphs;
  for (const Span& span : line.spans) {
    for (std::size_t pos = 0; pos < span.content.size();) {
      std::string_view ch = next_char(span.content, pos);
      const std::size_t width = char_width(ch);
      if (width == 0) {
        // A combining mark joins the glyph before it, even one from an earlier span, and takes
        // that glyph's style. Zero-width ASCII characters, and marks with no glyph before them,
        // are dropped.
        if (!glyphs.empty() && static_cast<unsigned char>(ch[0]) >= 0x80) glyphs.back().symbol.append(ch);
        continue;
      }
      // A space with a background or an underline (a text cursor, a highlight) is seen on screen,
      // so it is content: it never counts as a break and is never dropped at a row's end.
      const bool visible = span.style.bg || has(span.style.add, Modifier::Underline) || has(span.style.add, Modifier::Reversed);
      const bool blank = !visible && (ch == " " || ch == "\t" || ch == "\u3000");
      glyphs.push_back({std::string(ch), span.style, width, blank});
    }
  }
  return glyphs;
}

// Breaks one source line into rows of at most `width` columns.
void wrap_line(std::vector<Glyph> glyphs, std::size_t width, bool trim, WrappedRow base, std::vector<WrappedRow>& rows) {
  // The current word and the blanks before it are held back until the word ends, since only then
  // is it known whether both fit. At width 8 with trim, "hello big world" makes three rows:
  // "hello" plus a blank plus "big" needs 9 columns, and so does "big" plus a blank plus "world".
  std::vector<Glyph> row, word, blanks;
  std::size_t row_width = 0, word_width = 0, blank_width = 0;
  bool first_row = true;
  const auto emit = [&] {
    rows.push_back(base);
    rows.back().glyphs = std::move(row);
    row.clear();
    row_width = 0;
    first_row = false;
  };
  const auto place_word = [&] {
    if (word.empty()) return;
    // An empty row is not emitted here, so a first word too wide for the row stays behind its
    // indentation and is broken below instead of leaving a blank row above it.
    if (row_width + blank_width + word_width > width && !row.empty()) {
      emit();
      if (trim) {
        blanks.clear();
        blank_width = 0;
      }
    }
    for (Glyph& g : blanks) row.push_back(std::move(g));
    row_width += blank_width;
    blanks.clear();
    blank_width = 0;
    for (Glyph& g : word) {
      // Breaks an overlong word: at width 4, "abcdefghij" becomes "abcd", "efgh" and "ij". A glyph
      // wider than the whole row is still placed on an empty one, so the loop moves on.
      if (row_width + g.width > width && !row.empty()) emit();
      row_width += g.width;
      row.push_back(std::move(g));
    }
    word.clear();
    word_width = 0;
  };
  for (Glyph& g : glyphs) {
    if (!g.blank) {
      word_width += g.width;
      word.push_back(std::move(g));
      continue;
    }
    place_word();
    // A source line's own indentation always stays; a wrapped row starts with blanks only without trim.
    const bool at_row_start = row.empty();
    if (at_row_start && trim && !first_row) continue;
    if (at_row_start || row_width + blank_width + g.width <= width) {
      blank_width += g.width;
      blanks.push_back(std::move(g));
    }
  }
  place_word();
  // Blanks after the last word are never placed. An empty or all-blank line still emits one empty
  // row, which keeps its height in the text.
  if (!row.empty() || first_row) emit();
}

std::vector<WrappedRow> layout_rows(const Paragraph& p, std::uint16_t width) {
  std::vector<WrappedRow> rows;
  for (const Line& line : p.text.lines) {
    WrappedRow base{.alignment = line.alignment.value_or(p.alignment), .style = line.style};
    std::vector<Glyph> glyphs = glyphs_of(line);
    if (!p.wrap) {
      base.glyphs = std::move(glyphs);
      rows.push_back(std::move(base));
      continue;
    }
    const std::size_t before = rows.size();
    wrap_line(std::move(glyphs), width, p.wrap->trim, base, rows);
    if (rows.size() == before) rows.push_back(base);
  }
  return rows;
}

void draw_row(Buffer& buf, const Rect& area, std::uint16_t y, const WrappedRow& row, std::uint16_t scroll_x, const Style& base) {
  buf.set_style(Rect{area.x, y, area.width, 1}, row.style);
  std::size_t skip = scroll_x, offset = 0;
  const std::size_t row_width = row.width();
  // Alignment works on the columns left after scrolling: a 6-column row in a 10-column area is
  // centred at offset 2, but with scroll_x 2 it has 4 columns left and starts at 3.
  const std::size_t visible = row_width > skip ? row_width - skip : 0;
  if (visible < area.width) {
    if (row.alignment == Alignment::Center) offset = (area.width - visible) / 2;
    if (row.alignment == Alignment::Right) offset = area.width - visible;
  }
  std::size_t x = area.x + offset;
  const Style row_style = base.patch(row.style);
  for (const Glyph& g : row.glyphs) {
    if (skip > 0) {
      // A wide glyph cut by the left edge is dropped whole, and the next glyph starts at the row's
      // first drawn column.
      skip = skip >= g.width ? skip - g.width : 0;
      continue;
    }
    if (x + g.width > area.right()) break;
    buf.set_string(static_cast<std::uint16_t>(x), y, g.symbol, row_style.patch(g.style), g.width);
    x += g.width;
  }
}

}  // namespace

std::size_t Paragraph::line_count(std::uint16_t width) const { return layout_rows(*this, width).size(); }

void Paragraph::render(const Rect& outer, Buffer& buf) const {
  const Rect area = render_frame(outer, buf, style, block);
  if (area.empty()) return;
  const Style base = style.patch(text.style);
  buf.set_style(area, text.style);
  const std::vector<WrappedRow> rows = layout_rows(*this, area.width);
  for (std::size_t i = scroll_y, y = area.y; i < rows.size() && y < area.bottom(); ++i, ++y)
    draw_row(buf, area, static_cast<std::uint16_t>(y), rows[i], scroll_x, base);
}

}  // namespace tamso::tui
