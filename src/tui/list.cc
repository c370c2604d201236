/*
 * Draws a list by whole items. render takes the offset kept in the caller's ListState, moves it
 * just far enough for the selection to show, stores it back and draws from that item down.
 * scroll_to_selection does the same sum for rows that are one line high.
 */
#include "tui/list.h"

#include "tui/utf8.h"

namespace tamso::tui {

std::size_t scroll_to_selection(std::size_t offset, std::optional<std::size_t> selected, std::size_t item_count,
                                std::size_t height) {
  // With height 5 and offset 0, selecting item 7 gives 7 + 1 - 5 = 3, so items 3 to 7 show. The
  // clamps cover a list that has shrunk since the offset was stored.
  if (item_count == 0 || height == 0) return 0;
  offset = std::min(offset, item_count - 1);
  if (!selected) return offset;
  const std::size_t sel = std::min(*selected, item_count - 1);
  if (sel < offset) return sel;
  if (sel >= offset + height) return sel + 1 - height;
  return offset;
}

void List::render(const Rect& outer, Buffer& buf, ListState& state) const {
  const Rect area = render_frame(outer, buf, style, block);
  if (area.empty() || items.empty()) {
    state.offset = 0;
    return;
  }
  // Rows are counted per item; scroll by whole items until the selection's last row shows.
  std::size_t offset = std::min(state.offset, items.size() - 1);
  if (state.selected) {
    const std::size_t sel = std::min(*state.selected, items.size() - 1);
    if (sel < offset) offset = sel;
    const auto rows_from = [&](std::size_t from) {
      std::size_t rows = 0;
      for (std::size_t i = from; i <= sel; ++i) rows += std::max<std::size_t>(1, items[i].lines.size());
      return rows;
    };
    while (offset < sel && rows_from(offset) > area.height) ++offset;
  }
  state.offset = offset;

  const std::size_t symbol_width = state.selected ? char_count(highlight_symbol) : 0;
  const std::string blanks(symbol_width, ' ');
  std::uint16_t y = area.y;
  for (std::size_t i = offset; i < items.size() && y < area.bottom(); ++i) {
    const bool selected = state.selected && *state.selected == i;
    const Text& item = items[i];
    const std::size_t height = std::max<std::size_t>(1, item.lines.size());
    const std::uint16_t top = y;
    for (std::size_t row = 0; row < height && y < area.bottom(); ++row, ++y) {
      std::uint16_t x = area.x;
      if (symbol_width > 0) {
        buf.set_string(x, y, selected && row == 0 ? std::string_view(highlight_symbol) : blanks, style, symbol_width);
        x = static_cast<std::uint16_t>(x + std::min<std::size_t>(symbol_width, area.width));
      }
      if (row < item.lines.size() && x < area.right())
        draw_line(buf, x, y, area.right() - x, item.lines[row], Alignment::Left, style.patch(item.style));
    }
    // Comes after the text so that the highlight lies over it; y - top counts just the rows that
    // fitted.
    if (selected) buf.set_style(Rect{area.x, top, area.width, static_cast<std::uint16_t>(y - top)}, highlight_style);
  }
}

}  // namespace tamso::tui
