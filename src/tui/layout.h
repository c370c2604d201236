#pragma once
// Splitting an area into rows or columns by constraints.

#include <cstdint>
#include <span>
#include <vector>

#include "tui/rect.h"

namespace tamso::tui {

enum class Direction : std::uint8_t { Vertical, Horizontal };

/// The size rule of one segment.
struct Constraint {
  enum class Kind : std::uint8_t { Length, Min, Max, Percentage, Fill };
  Kind kind = Kind::Length;
  std::uint16_t value = 0;
  bool operator==(const Constraint&) const = default;
};
inline Constraint Length(std::uint16_t n) { return {Constraint::Kind::Length, n}; }
/// At least n; takes the room left over when no Fill segment does.
inline Constraint Min(std::uint16_t n) { return {Constraint::Kind::Min, n}; }
/// At most n; n when there is room.
inline Constraint Max(std::uint16_t n) { return {Constraint::Kind::Max, n}; }
/// p percent of the whole, rounded down.
inline Constraint Percentage(std::uint16_t p) { return {Constraint::Kind::Percentage, p}; }
/// A share of the room left over, by weight.
inline Constraint Fill(std::uint16_t weight) { return {Constraint::Kind::Fill, weight}; }

/// One area per constraint, laid from the start of `area` without gaps.
///
/// Sizes: Length, Max and Min start at their value, Percentage at its share, Fill at 0. When they
/// do not fit, segments give up room in this order until they do: Fill, Max, Percentage, Length,
/// Min (within a kind the last segment first). Room left over goes to the Fill segments by weight
/// (the remainder of the division one cell each from the last Fill backwards), else to the Min
/// segments evenly (remainder likewise), else it stays unused after the last segment.
std::vector<Rect> split(const Rect& area, Direction direction, std::span<const Constraint> constraints);
inline std::vector<Rect> vertical(const Rect& area, std::initializer_list<Constraint> constraints) {
  return split(area, Direction::Vertical, constraints);
}
inline std::vector<Rect> horizontal(const Rect& area, std::initializer_list<Constraint> constraints) {
  return split(area, Direction::Horizontal, constraints);
}

}  // namespace tamso::tui
