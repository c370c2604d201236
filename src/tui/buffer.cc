/*
 * Holds a grid of cells row by row and works out which cells differ between two such grids. A wide
 * character keeps its symbol in its first cell and leaves the cells it covers with an empty
 * symbol; set_string, release, diff and line_text depend on that. set_string calls release before
 * it overwrites a cell, so that no half of an older wide character is left behind. diff is called
 * on the old buffer with the new one as argument, and its updates point into the new one's cells.
 */
#include "tui/buffer.h"

#include "tui/utf8.h"

namespace tamso::tui {

Buffer::Buffer(Rect area) : area_(area), cells_(area.area()) {}

void Buffer::release(std::uint16_t x, std::uint16_t y) {
  Cell& cell = at(x, y);
  if (cell.symbol.empty()) {  // covered by a wide character to the left
    // Blanks everything back to the first cell of the wide character, which cannot stay once one
    // of its cells is overwritten.
    for (std::uint16_t left = x; left > area_.x;) {
      --left;
      Cell& head = at(left, y);
      const bool is_head = !head.symbol.empty();
      head.symbol = " ";
      if (is_head) break;
    }
  }
  const std::size_t width = char_width(cell.symbol);
  // If the cell starts a wide character, the cells it covered become spaces: with one at columns 4
  // and 5, writing to 4 blanks 5.
  for (std::size_t i = 1; i < width && x + i < area_.right(); ++i) at(static_cast<std::uint16_t>(x + i), y).symbol = " ";
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                                 std::size_t max_width) {
  if (y < area_.y || y >= area_.bottom() || x < area_.x) return x;
  const std::size_t limit = std::min<std::size_t>(max_width, area_.right() > x ? area_.right() - x : 0);
  std::size_t used = 0;
  Cell* last = nullptr;
  for (std::size_t pos = 0; pos < text.size();) {
    std::string_view ch = next_char(text, pos);
    const std::size_t width = char_width(ch);
    if (width == 0) {
      // Combining marks join the character before them; control characters are dropped.
      if (last != nullptr && static_cast<unsigned char>(ch[0]) >= 0x80) last->symbol.append(ch);
      continue;
    }
    // A wide character that would cross the limit ends the text here; it is not cut in half.
    if (used + width > limit) break;
    const auto cx = static_cast<std::uint16_t>(x + used);
    release(cx, y);
    Cell& cell = at(cx, y);
    cell.symbol.assign(ch);
    cell.set_style(style);
    for (std::size_t i = 1; i < width; ++i) {
      Cell& covered = at(static_cast<std::uint16_t>(cx + i), y);
      // This cell may itself start another wide character, whose remaining cells must be freed
      // before its symbol is cleared.
      release(static_cast<std::uint16_t>(cx + i), y);
      covered.symbol.clear();
      covered.set_style(style);
    }
    last = &cell;
    used += width;
  }
  return static_cast<std::uint16_t>(x + used);
}

void Buffer::set_style(const Rect& area, const Style& style) {
  if (style.empty()) return;
  const Rect part = area.intersection(area_);
  for (std::uint16_t y = part.y; y < part.bottom(); ++y)
    for (std::uint16_t x = part.x; x < part.right(); ++x) at(x, y).set_style(style);
}

void Buffer::clear(const Rect& area) {
  const Rect part = area.intersection(area_);
  for (std::uint16_t y = part.y; y < part.bottom(); ++y)
    for (std::uint16_t x = part.x; x < part.right(); ++x) at(x, y).reset();
}

void Buffer::reset() {
  for (Cell& cell : cells_) cell.reset();
}

void Buffer::resize(const Rect& area) {
  area_ = area;
  // Old contents are dropped, not moved to the new area.
  cells_.assign(area.area(), Cell{});
}

namespace {

// Cell equality with a fast path for the one-byte symbols most cells hold.
bool same_cell(const Cell& a, const Cell& b) {
  if (a.symbol.size() != b.symbol.size() || a.modifier != b.modifier) return false;
  // The sizes are equal here, so testing one of them is enough.
  if (a.symbol.size() == 1 ? a.symbol[0] != b.symbol[0] : a.symbol != b.symbol) return false;
  return a.fg == b.fg && a.bg == b.bg;
}

}  // namespace

std::vector<CellUpdate> Buffer::diff(const Buffer& next) const {
  std::vector<CellUpdate> updates;
  const std::size_t width = area_.width;
  std::size_t covered = 0;  // cells still covered by the last wide character written
  for (std::size_t i = 0; i < next.cells_.size() && i < cells_.size(); ++i) {
    if (i % width == 0) covered = 0;
    const Cell& cell = next.cells_[i];
    // Covered cells are not sent: after a character two cells wide at column 0, column 1 is
    // skipped and column 2 is compared again.
    if (covered == 0 && !same_cell(cell, cells_[i])) {
      updates.push_back({static_cast<std::uint16_t>(area_.x + i % width),
                         static_cast<std::uint16_t>(area_.y + i / width), &cell});
    }
    const std::size_t w = cell.symbol.size() > 1 ? char_width(cell.symbol) : 1;
    covered = covered > 0 ? covered - 1 : (w > 1 ? w - 1 : 0);
  }
  return updates;
}

std::string Buffer::line_text(std::uint16_t y) const {
  std::string text;
  for (std::uint16_t x = area_.x; x < area_.right(); ++x) text += at(x, y).symbol;
  return text;
}

std::vector<std::string> Buffer::lines() const {
  std::vector<std::string> rows;
  for (std::uint16_t y = area_.y; y < area_.bottom(); ++y) rows.push_back(line_text(y));
  return rows;
}

}  // namespace tamso::tui
