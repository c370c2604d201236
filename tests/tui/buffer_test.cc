// The cell buffer: display widths of wide and combining characters, clipping, and the diff that a
// flush sends.

#include "tui/buffer.h"

#include <gtest/gtest.h>

namespace tamso::tui {
namespace {

// Each row is padded with blanks to its width, and end is the column after the last character
// written. Two wide characters in six cells end at 4 and leave two blanks.
TEST(Buffer, PlacesCharactersByDisplayWidth) {
  struct Case {
    const char* name;
    std::string text;
    std::uint16_t width;
    std::string row;
    std::uint16_t end;
  };
  // A wide character is never cut: after "ab" in three cells one cell is free, so 日 is left out
  // and the end stays 2.
  const Case cases[] = {
      {"ascii", "abc", 6, "abc   ", 3},
      {"wide characters take two cells", "日本", 6, "日本  ", 4},
      {"a combining mark joins its base", "e\u0301x", 6, "e\u0301x    ", 2},
      {"clipped at the edge", "abcdefgh", 4, "abcd", 4},
      {"a wide character that does not fit whole is left out", "ab日", 3, "ab ", 2},
      {"invalid bytes show as one replacement each", "a\xff" "b", 4, "a\uFFFDb ", 3},
      {"control characters are dropped", "a\tb", 4, "ab  ", 2},
  };
  for (const Case& c : cases) {
    Buffer buf(Rect{0, 0, c.width, 1});
    EXPECT_EQ(buf.set_string(0, 0, c.text, {}, c.width), c.end) << c.name;
    EXPECT_EQ(buf.line_text(0), c.row) << c.name;
  }
}

// 日 holds columns 0 and 1, 本 columns 2 and 3. Writing x at 1 blanks column 0, and writing y at 2
// blanks column 3, so no half character remains.
TEST(Buffer, OverwritingHalfOfAWideCharacterBlanksTheOtherHalf) {
  Buffer buf(Rect{0, 0, 4, 1});
  buf.set_string(0, 0, "日本", {}, 4);
  buf.set_string(1, 0, "x", {}, 1);  // the second cell of 日
  EXPECT_EQ(buf.line_text(0), " x本");
  buf.set_string(2, 0, "y", {}, 1);  // the first cell of 本
  EXPECT_EQ(buf.line_text(0), " xy ");
}

TEST(Buffer, StylesPatchCells) {
  Buffer buf(Rect{0, 0, 3, 1});
  buf.set_string(0, 0, "abc", Style::fg_of(Named::Red), 3);
  // The area runs past the right edge and is clipped. Column 0 keeps its style, and the others
  // keep their red foreground because the new style sets none.
  buf.set_style(Rect{1, 0, 5, 1}, Style{}.bold().with_bg(Rgb{1, 2, 3}));
  EXPECT_EQ(buf.at(0, 0).style(), (Style{.fg = Named::Red, .bg = Named::Reset}));
  EXPECT_EQ(buf.at(2, 0).style(), (Style{.fg = Named::Red, .bg = Rgb{1, 2, 3}, .add = Modifier::Bold}));
}

TEST(Buffer, DiffListsChangedCellsAndSkipsWhatAWideCharacterCovers) {
  Buffer before(Rect{0, 0, 5, 2}), after(Rect{0, 0, 5, 2});
  before.set_string(0, 0, "abcde", {}, 5);
  after.set_string(0, 0, "a日de", {}, 5);
  after.set_string(4, 1, "z", Style::fg_of(Named::Green), 1);
  const auto updates = before.diff(after);
  // Column 2 differs as well, but 日 at column 1 covers it; d and e are unchanged. That leaves 日
  // and the z in the second row.
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].x, 1);
  EXPECT_EQ(updates[0].cell->symbol, "日");
  EXPECT_EQ(updates[1].x, 4);
  EXPECT_EQ(updates[1].y, 1);
  EXPECT_TRUE(after.diff(after).empty());
}

}  // namespace
}  // namespace tamso::tui
