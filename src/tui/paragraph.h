#pragma once
// A paragraph: styled text in an area, aligned, optionally wrapped at words, scrollable.

#include <cstdint>
#include <optional>

#include "tui/block.h"
#include "tui/text.h"

namespace tamso::tui {

/// Word wrapping at blanks; a word wider than the area is broken between characters. A source
/// line's own indentation is kept. With `trim` the blanks at a break are dropped; without it they
/// start the next row.
struct Wrap {
  bool trim = true;
};

struct Paragraph {
  Text text;
  std::optional<Block> block;
  Style style;
  Alignment alignment = Alignment::Left;
  std::optional<Wrap> wrap;
  /// Rows and columns scrolled off the top and the left.
  std::uint16_t scroll_y = 0, scroll_x = 0;

  void render(const Rect& area, Buffer& buf) const;
  /// Rows the text takes at `width` columns (after wrapping), without the block.
  std::size_t line_count(std::uint16_t width) const;
};

}  // namespace tamso::tui
