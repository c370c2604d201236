// Splitting areas by constraints: the sizes the screens rely on, and what gives way when room is short.

#include "tui/layout.h"

#include <gtest/gtest.h>

namespace tamso::tui {
namespace {

// One row of the table: sizes holds the expected widths in the order of the constraints.
struct SplitCase {
  const char* name;
  std::vector<Constraint> constraints;
  std::uint16_t total;
  std::vector<std::uint16_t> sizes;
};

TEST(Layout, SplitsByConstraints) {
  // With fills around 7 and 1 in 21 cells, 13 remain: 6 for the first and 7 for the last. Max(55)
  // in 80 leaves 25, split 12 and 13. Ten and eighty percent of 24 are 2.4 and 19.2, cut to 2 and
  // 19, so one cell stays unused. Weights 1 and 3 divide 8 into 2 and 6.
  const SplitCase cases[] = {
      {"body and help bar", {Min(0), Length(3)}, 24, {21, 3}},
      {"fills share the rest, the odd cell to the last", {Fill(1), Length(7), Length(1), Fill(1)}, 21, {6, 7, 1, 7}},
      {"max keeps its size between fills", {Fill(1), Max(55), Fill(1)}, 80, {12, 55, 13}},
      {"max shrinks when the area is narrower", {Fill(1), Max(55), Fill(1)}, 40, {0, 40, 0}},
      {"percentages round down, the rest unused", {Percentage(10), Percentage(80), Percentage(10)}, 24, {2, 19, 2}},
      {"min takes the rest without fills", {Length(3), Length(1), Min(0)}, 21, {3, 1, 17}},
      {"two mins share evenly", {Min(2), Min(2)}, 9, {4, 5}},
      {"fill beats min for the rest", {Min(2), Fill(1)}, 10, {2, 8}},
      {"weights divide the rest", {Fill(1), Fill(3)}, 8, {2, 6}},
      {"lengths only leave the rest unused", {Length(2), Length(3)}, 10, {2, 3}},
      {"a length gives way before a min", {Min(0), Length(20)}, 10, {0, 10}},
      {"the last length gives way first", {Length(3), Length(1), Min(0)}, 3, {3, 0, 0}},
      {"the right part keeps its length when the left is empty", {Min(0), Length(20)}, 25, {5, 20}},
      {"zero room", {Length(3), Fill(1)}, 0, {0, 0}},
  };
  for (const SplitCase& c : cases) {
    const auto areas = split(Rect{0, 0, c.total, 1}, Direction::Horizontal, c.constraints);
    std::vector<std::uint16_t> sizes;
    // Running left edge: each area must start where the one before it ended.
    std::uint16_t x = 0;
    for (const Rect& r : areas) {
      sizes.push_back(r.width);
      EXPECT_EQ(r.x, x) << c.name;  // laid out without gaps
      x = static_cast<std::uint16_t>(x + r.width);
    }
    EXPECT_EQ(sizes, c.sizes) << c.name;
  }
}

TEST(Layout, VerticalSplitKeepsTheWidthAndOffsetsRows) {
  // Only rows are divided: the second area starts at 2 + 3 = 5 and gets the remaining 10 - 3 = 7
  // rows.
  const auto areas = vertical(Rect{5, 2, 30, 10}, {Length(3), Min(0)});
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0], (Rect{5, 2, 30, 3}));
  EXPECT_EQ(areas[1], (Rect{5, 5, 30, 7}));
}

}  // namespace
}  // namespace tamso::tui
