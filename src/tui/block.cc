/*
 * Draws a block in layers, each over the last: the area's style, the edges, the corners, then the
 * title. inner works out separately what is left inside, so its rules have to agree with what
 * render paints. render_frame ties the two together and gives both the same clipped area, so the
 * returned area is measured from the borders as drawn.
 */
#include "tui/block.h"

#include <array>
#include <string_view>

namespace tamso::tui {

namespace {

struct Symbols {
  std::string_view horizontal, vertical, top_left, top_right, bottom_left, bottom_right;
};

Symbols symbols(BorderType type) {
  switch (type) {
    case BorderType::Rounded: return {"─", "│", "╭", "╮", "╰", "╯"};
    case BorderType::Double: return {"═", "║", "╔", "╗", "╚", "╝"};
    case BorderType::Thick: return {"━", "┃", "┏", "┓", "┗", "┛"};
    case BorderType::Plain: break;
  }
  return {"─", "│", "┌", "┐", "└", "┘"};
}

}  // namespace

Rect Block::inner(const Rect& area) const {
  Rect r = area;
  const auto take = [](std::uint16_t& size) {
    // Sizes are unsigned, so taking an edge from an empty side would wrap to 65535.
    if (size > 0) --size;
  };
  // With all borders, 10 by 3 cells at (0, 0) become 8 by 1 at (1, 1).
  if (has(borders, Borders::Left) && r.width > 0) {
    ++r.x;
    take(r.width);
  }
  if (has(borders, Borders::Right)) take(r.width);
  // Without borders a title still takes the top row.
  if ((has(borders, Borders::Top) || (title && borders == Borders::None)) && r.height > 0) {
    ++r.y;
    take(r.height);
  }
  if (has(borders, Borders::Bottom)) take(r.height);
  return r;
}

void Block::render(const Rect& area_in, Buffer& buf) const {
  const Rect area = area_in.intersection(buf.area());
  if (area.empty()) return;
  buf.set_style(area, style);
  const Symbols s = symbols(border_type);
  const Style line = style.patch(border_style);
  // The area is not empty here, so these subtractions cannot go below zero.
  const std::uint16_t last_x = area.right() - 1, last_y = area.bottom() - 1;
  if (has(borders, Borders::Top))
    for (std::uint16_t x = area.x; x <= last_x; ++x) buf.set_string(x, area.y, s.horizontal, line, 1);
  if (has(borders, Borders::Bottom))
    for (std::uint16_t x = area.x; x <= last_x; ++x) buf.set_string(x, last_y, s.horizontal, line, 1);
  if (has(borders, Borders::Left))
    for (std::uint16_t y = area.y; y <= last_y; ++y) buf.set_string(area.x, y, s.vertical, line, 1);
  if (has(borders, Borders::Right))
    for (std::uint16_t y = area.y; y <= last_y; ++y) buf.set_string(last_x, y, s.vertical, line, 1);
  const auto corner = [&](Borders a, Borders b, std::uint16_t x, std::uint16_t y, std::string_view sym) {
    if (has(borders, a) && has(borders, b)) buf.set_string(x, y, sym, line, 1);
  };
  // Where two edges meet, the side has just overwritten the horizontal line, and the corner symbol
  // now replaces it. With one of the two edges missing, the line simply runs to the end.
  corner(Borders::Top, Borders::Left, area.x, area.y, s.top_left);
  corner(Borders::Top, Borders::Right, last_x, area.y, s.top_right);
  corner(Borders::Bottom, Borders::Left, area.x, last_y, s.bottom_left);
  corner(Borders::Bottom, Borders::Right, last_x, last_y, s.bottom_right);

  if (!title) return;
  // The title stands between the corners.
  const std::uint16_t left = has(borders, Borders::Left) ? 1 : 0;
  const std::uint16_t right = has(borders, Borders::Right) ? 1 : 0;
  // A block two cells wide with both side borders has no room for a title.
  if (area.width <= left + right) return;
  draw_line(buf, area.x + left, area.y, area.width - left - right, *title, title_alignment, style);
}

Rect render_frame(const Rect& area, Buffer& buf, const Style& style, const std::optional<Block>& block) {
  const Rect clipped = area.intersection(buf.area());
  buf.set_style(clipped, style);
  if (!block) return clipped;
  block->render(clipped, buf);
  return block->inner(clipped);
}

}  // namespace tamso::tui
