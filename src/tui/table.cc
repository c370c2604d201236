/*
 * Draws an optional header and then the rows from the scroll offset, one screen line each. The
 * column areas are computed once per render, so header and rows line up. The offset comes from
 * scroll_to_selection and is stored back in the caller's state for the next frame.
 */
#include "tui/table.h"

#include "tui/utf8.h"

namespace tamso::tui {

namespace {

// Column areas within a row: the constraints with the spacing between columns.
std::vector<Rect> columns(const Table& table, const Rect& row_area) {
  // Gaps go in as fixed lengths between the columns, so widths A, B, C become A, gap, B, gap, C,
  // and the even indices of the result are the columns.
  std::vector<Constraint> with_gaps;
  for (std::size_t i = 0; i < table.widths.size(); ++i) {
    if (i > 0) with_gaps.push_back(Length(table.column_spacing));
    with_gaps.push_back(table.widths[i]);
  }
  std::vector<Rect> areas = split(row_area, Direction::Horizontal, with_gaps);
  std::vector<Rect> cols;
  for (std::size_t i = 0; i < areas.size(); i += 2) cols.push_back(areas[i]);
  return cols;
}

void draw_row(Buffer& buf, const Table& table, const Row& row, const std::vector<Rect>& cols, std::uint16_t y) {
  // Cells beyond the last column are not drawn; a short row leaves its remaining columns without
  // text.
  for (std::size_t c = 0; c < cols.size() && c < row.cells.size(); ++c)
    draw_line(buf, cols[c].x, y, cols[c].width, row.cells[c], Alignment::Left, table.style.patch(row.style));
}

}  // namespace

void Table::render(const Rect& outer, Buffer& buf, ListState& state) const {
  const Rect area = render_frame(outer, buf, style, block);
  if (area.empty()) return;
  const std::size_t symbol_width = state.selected ? char_count(highlight_symbol) : 0;
  // The cap keeps area.width - lead from going below zero in a narrow area.
  const auto lead = static_cast<std::uint16_t>(std::min<std::size_t>(symbol_width, area.width));
  const std::vector<Rect> cols =
      columns(*this, Rect{static_cast<std::uint16_t>(area.x + lead), area.y, static_cast<std::uint16_t>(area.width - lead), 1});

  std::uint16_t y = area.y;
  if (header) {
    buf.set_style(Rect{area.x, y, area.width, 1}, header->style);
    draw_row(buf, *this, *header, cols, y);
    ++y;
  }
  // Under a header in a one-row area this is 0; the offset then becomes 0 and no row is drawn.
  const std::size_t height = area.bottom() - y;
  state.offset = scroll_to_selection(state.offset, state.selected, rows.size(), height);
  const std::string blanks(symbol_width, ' ');
  for (std::size_t i = state.offset; i < rows.size() && y < area.bottom(); ++i, ++y) {
    const bool selected = state.selected && *state.selected == i;
    buf.set_style(Rect{area.x, y, area.width, 1}, rows[i].style);
    if (symbol_width > 0) buf.set_string(area.x, y, selected ? std::string_view(highlight_symbol) : blanks, style, lead);
    draw_row(buf, *this, rows[i], cols, y);
    if (selected) buf.set_style(Rect{area.x, y, area.width, 1}, highlight_style);
  }
}

}  // namespace tamso::tui
