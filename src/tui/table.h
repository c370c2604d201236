#pragma once
// A table: one-row cells in columns sized by constraints, an optional header, one selectable row.

#include <optional>
#include <string>
#include <vector>

#include "tui/block.h"
#include "tui/layout.h"
#include "tui/list.h"
#include "tui/text.h"

namespace tamso::tui {

struct Row {
  std::vector<Line> cells;
  Style style;
};

struct Table {
  std::vector<Row> rows;
  std::optional<Row> header;
  /// One constraint per column, laid out over the width left after the highlight symbol.
  std::vector<Constraint> widths;
  std::uint16_t column_spacing = 1;
  std::optional<Block> block;
  Style style;
  Style highlight_style;
  std::string highlight_symbol;

  void render(const Rect& area, Buffer& buf, ListState& state) const;
  void render(const Rect& area, Buffer& buf) const {
    ListState state;
    render(area, buf, state);
  }
};

}  // namespace tamso::tui
