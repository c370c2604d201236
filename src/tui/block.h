#pragma once
// A block: optional borders with a title around an inner area; other widgets draw inside it.

#include <cstdint>
#include <optional>

#include "tui/buffer.h"
#include "tui/text.h"

namespace tamso::tui {

enum class Borders : std::uint8_t { None = 0, Top = 1, Right = 2, Bottom = 4, Left = 8, All = 15 };
constexpr Borders operator|(Borders a, Borders b) {
  return static_cast<Borders>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has(Borders set, Borders one) {
  return (static_cast<std::uint8_t>(set) & static_cast<std::uint8_t>(one)) != 0;
}

enum class BorderType : std::uint8_t { Plain, Rounded, Double, Thick };

struct Block {
  Borders borders = Borders::None;
  BorderType border_type = BorderType::Plain;
  /// Style of the border symbols, over `style`.
  Style border_style;
  /// Style of the whole area, border and inside.
  Style style;
  /// Drawn in the top border (or the top row when there is none).
  std::optional<Line> title;
  Alignment title_alignment = Alignment::Left;

  static Block bordered() { return Block{.borders = Borders::All}; }

  /// The area inside the borders.
  Rect inner(const Rect& area) const;
  void render(const Rect& area, Buffer& buf) const;
};

/// The common start of a widget's drawing: `style` over the area (clipped to the buffer), then the
/// optional block; returns the area left inside.
Rect render_frame(const Rect& area, Buffer& buf, const Style& style, const std::optional<Block>& block);

}  // namespace tamso::tui
