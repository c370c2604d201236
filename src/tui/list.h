#pragma once
// A list of items with one selectable row, scrolled so that the selection stays visible.

#include <optional>
#include <string>
#include <vector>

#include "tui/block.h"
#include "tui/text.h"

namespace tamso::tui {

/// The selection and the first row shown; render() moves `offset` to keep `selected` in view.
struct ListState {
  std::optional<std::size_t> selected;
  std::size_t offset = 0;
};

struct List {
  /// One item per entry; an item of several lines takes as many rows.
  std::vector<Text> items;
  std::optional<Block> block;
  Style style;
  /// Laid over the selected item's rows.
  Style highlight_style;
  /// Put before the selected item; other items get as many blanks (when a selection exists).
  std::string highlight_symbol;

  void render(const Rect& area, Buffer& buf, ListState& state) const;
  void render(const Rect& area, Buffer& buf) const {
    ListState state;
    render(area, buf, state);
  }
};

/// The first row to show of `item_count` one-row items in `height` rows so that `selected` is in
/// view, starting from the last `offset`.
std::size_t scroll_to_selection(std::size_t offset, std::optional<std::size_t> selected, std::size_t item_count,
                                std::size_t height);

}  // namespace tamso::tui
