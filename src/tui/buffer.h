#pragma once
// The cell buffer that widgets draw into: one symbol and one style per terminal cell.

#include <string>
#include <string_view>
#include <vector>

#include "tui/rect.h"
#include "tui/style.h"

namespace tamso::tui {

/// One terminal cell. A wide character sits in its first cell; the cells it covers hold the empty
/// symbol. Combining characters are appended to the symbol of the cell they follow.
struct Cell {
  std::string symbol = " ";
  Color fg = Named::Reset;
  Color bg = Named::Reset;
  Modifier modifier = Modifier::None;

  void set_style(const Style& style) {
    if (style.fg) fg = *style.fg;
    if (style.bg) bg = *style.bg;
    modifier = modifier | style.add;
  }
  Style style() const { return Style{.fg = fg, .bg = bg, .add = modifier}; }
  void reset() {
    symbol.assign(1, ' ');
    fg = Named::Reset;
    bg = Named::Reset;
    modifier = Modifier::None;
  }
  bool operator==(const Cell&) const = default;
};

/// A cell that changed between two buffers, for a backend to paint.
struct CellUpdate {
  std::uint16_t x = 0, y = 0;
  const Cell* cell = nullptr;
};

/// A rectangle of cells. Writes outside the area are dropped.
class Buffer {
 public:
  explicit Buffer(Rect area = {});

  const Rect& area() const { return area_; }
  Cell& at(std::uint16_t x, std::uint16_t y) { return cells_[index(x, y)]; }
  const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }
  bool contains(std::uint16_t x, std::uint16_t y) const {
    return x >= area_.x && x < area_.right() && y >= area_.y && y < area_.bottom();
  }

  /// Writes `text` from (x, y) on, at most `max_width` columns, character by character with their
  /// display widths; a wide character that would not fit whole is not drawn. Returns the column
  /// after the last cell written.
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style,
                           std::size_t max_width);
  /// Patches the style of every cell of `area` (clipped to the buffer).
  void set_style(const Rect& area, const Style& style);
  /// Every cell of `area` back to a blank with no style.
  void clear(const Rect& area);
  /// Every cell blank; same area.
  void reset();
  /// A new area; every cell blank.
  void resize(const Rect& area);

  /// The cells of `next` that differ from this buffer (same area), skipping the cells that a wide
  /// character of `next` covers.
  std::vector<CellUpdate> diff(const Buffer& next) const;

  /// Row `y` as text: the symbols of its cells in order.
  std::string line_text(std::uint16_t y) const;
  /// Every row as text.
  std::vector<std::string> lines() const;

 private:
  std::size_t index(std::uint16_t x, std::uint16_t y) const {
    return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width + static_cast<std::uint16_t>(x - area_.x);
  }
  // Makes room for a symbol at (x, y): a wide character it cuts is blanked whole.
  void release(std::uint16_t x, std::uint16_t y);

  Rect area_;
  std::vector<Cell> cells_;
};

}  // namespace tamso::tui
