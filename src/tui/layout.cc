/*
 * Divides a rectangle along one axis into consecutive segments, one for each constraint and in the
 * same order. split first gives the segments their base sizes, then shrinks them if they exceed
 * the space or grows them if some is left over. The helpers work on plain int sizes, and only the
 * last loop turns these into rectangles.
 */
#include "tui/layout.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace tamso::tui {

namespace {

using Kind = Constraint::Kind;

// Percentages are capped at 100 and rounded down: 33 percent of 80 gives 26. Fill starts at 0 and
// gets its size from grow.
std::vector<int> base_sizes(int total, std::span<const Constraint> constraints) {
  std::vector<int> sizes;
  for (const Constraint& c : constraints) {
    switch (c.kind) {
      case Kind::Length:
      case Kind::Min:
      case Kind::Max: sizes.push_back(c.value); break;
      case Kind::Percentage: sizes.push_back(total * std::min<int>(c.value, 100) / 100); break;
      case Kind::Fill: sizes.push_back(0); break;
    }
  }
  return sizes;
}

// Takes the excess kind by kind in the order of kOrder, and from the last segment backwards within
// a kind. Two Length segments of 8 and 6 in a space of 10 become 8 and 2. Sizes stop at 0.
void shrink(std::vector<int>& sizes, int excess, std::span<const Constraint> constraints) {
  constexpr std::array kOrder{Kind::Fill, Kind::Max, Kind::Percentage, Kind::Length, Kind::Min};
  for (Kind kind : kOrder) {
    for (std::size_t i = sizes.size(); i-- > 0 && excess > 0;) {
      if (constraints[i].kind != kind) continue;
      const int give = std::min(sizes[i], excess);
      sizes[i] -= give;
      excess -= give;
    }
  }
}

// Shares `room` among the segments of `kind` by their weights (1 each for Min).
bool grow(std::vector<int>& sizes, int room, std::span<const Constraint> constraints, Kind kind) {
  std::vector<std::size_t> members;
  int weights = 0;
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (constraints[i].kind != kind) continue;
    const int weight = kind == Kind::Fill ? constraints[i].value : 1;
    // A Fill of weight 0 gets nothing, and leaving it out keeps weights from being 0 in the
    // division below.
    if (weight == 0) continue;
    members.push_back(i);
    weights += weight;
  }
  if (members.empty()) return false;
  int given = 0;
  for (std::size_t i : members) {
    const int weight = kind == Kind::Fill ? constraints[i].value : 1;
    // Shares round down, so some cells can be left: 10 cells over three equal weights give 3 each,
    // and the loop below makes that 3, 3, 4.
    const int share = room * weight / weights;
    sizes[i] += share;
    given += share;
  }
  // The remainder goes one cell each to the last members.
  for (std::size_t k = members.size(); given < room; k = k == 0 ? members.size() : k) {
    ++sizes[members[--k]];
    ++given;
  }
  return true;
}

}  // namespace

std::vector<Rect> split(const Rect& area, Direction direction, std::span<const Constraint> constraints) {
  const bool vertical = direction == Direction::Vertical;
  const int total = vertical ? area.height : area.width;
  std::vector<int> sizes = base_sizes(total, constraints);
  const int sum = std::accumulate(sizes.begin(), sizes.end(), 0);
  if (sum > total) shrink(sizes, sum - total, constraints);
  // Min segments grow only when no Fill takes the room. With neither kind present, the rest of the
  // area stays uncovered at its end.
  if (sum < total && !grow(sizes, total - sum, constraints, Kind::Fill))
    grow(sizes, total - sum, constraints, Kind::Min);

  std::vector<Rect> areas;
  int offset = 0;
  for (int size : sizes) {
    const auto start = static_cast<std::uint16_t>(offset);
    const auto length = static_cast<std::uint16_t>(size);
    areas.push_back(vertical ? Rect{area.x, static_cast<std::uint16_t>(area.y + start), area.width, length}
                             : Rect{static_cast<std::uint16_t>(area.x + start), area.y, length, area.height});
    offset += size;
  }
  return areas;
}

}  // namespace tamso::tui
