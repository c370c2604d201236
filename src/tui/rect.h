#pragma once
// A rectangle of terminal cells.

#include <algorithm>
#include <cstdint>

namespace tamso::tui {

/// Column x, row y of the top-left cell, and the size in cells.
struct Rect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;

  std::uint32_t area() const { return std::uint32_t{width} * height; }
  bool empty() const { return width == 0 || height == 0; }
  std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }
  std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); }
  /// The part of this rectangle inside `other` (empty, at this one's corner, when they do not meet).
  Rect intersection(const Rect& other) const {
    const int x0 = std::max(x, other.x), y0 = std::max(y, other.y);
    const int x1 = std::min(right(), other.right()), y1 = std::min(bottom(), other.bottom());
    if (x1 <= x0 || y1 <= y0) return {x, y, 0, 0};
    return {static_cast<std::uint16_t>(x0), static_cast<std::uint16_t>(y0), static_cast<std::uint16_t>(x1 - x0),
            static_cast<std::uint16_t>(y1 - y0)};
  }
  /// This rectangle shrunk by `n` cells on every side.
  Rect inner(std::uint16_t n) const {
    if (width < 2 * n || height < 2 * n) return {static_cast<std::uint16_t>(x + n), static_cast<std::uint16_t>(y + n), 0, 0};
    return {static_cast<std::uint16_t>(x + n), static_cast<std::uint16_t>(y + n), static_cast<std::uint16_t>(width - 2 * n),
            static_cast<std::uint16_t>(height - 2 * n)};
  }
  bool operator==(const Rect&) const = default;
};

}  // namespace tamso::tui
