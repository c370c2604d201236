// Blocks, paragraphs, lists, tables and clearing, drawn into a buffer and read back as rows.

#include <gtest/gtest.h>

#include "tui/block.h"
#include "tui/clear.h"
#include "tui/list.h"
#include "tui/paragraph.h"
#include "tui/table.h"

namespace tamso::tui {
namespace {

// Gives the widget the whole buffer as its area and returns one string per row. Colours and
// modifiers are lost on the way, so tests of styles keep their own Buffer and look at its cells,
// and widgets drawn with a ListState call render themselves.
template <typename Widget>
std::vector<std::string> draw(const Widget& widget, std::uint16_t width, std::uint16_t height) {
  Buffer buf(Rect{0, 0, width, height});
  widget.render(buf.area(), buf);
  return buf.lines();
}

using Rows = std::vector<std::string>;

TEST(Block, DrawsBordersAndTitles) {
  struct Case {
    const char* name;
    Block block;
    std::uint16_t width;
    Rows rows;
  };
  // The 16 cells of the centred case are 2 corners, 6 cells of " Help " and 8 of border, split 4
  // and 4. With only top and bottom borders no corner may appear, even for the rounded type, and
  // the left and right columns stay free for content.
  const Case cases[] = {
      {"plain box", Block::bordered(), 5, {"┌───┐", "│   │", "└───┘"}},
      {"centred title", Block{.borders = Borders::All, .title = Line(" Help "), .title_alignment = Alignment::Center},
       16, {"┌──── Help ────┐", "│              │", "└──────────────┘"}},
      {"top and bottom only", Block{.borders = Borders::Top | Borders::Bottom, .border_type = BorderType::Rounded}, 5,
       {"─────", "     ", "─────"}},
      {"title without borders takes the top row", Block{.title = Line("ab")}, 4, {"ab  ", "    ", "    "}},
  };
  for (const Case& c : cases) EXPECT_EQ(draw(c.block, c.width, 3), c.rows) << c.name;
  // One cell goes to the border on each side: the origin moves from (2, 3) to (3, 4) and the size
  // shrinks from 10x5 to 8x3.
  EXPECT_EQ(Block::bordered().inner(Rect{2, 3, 10, 5}), (Rect{3, 4, 8, 3}));
  // A single cell has no room for two opposite borders, so the inner area has to be empty; 1 - 2
  // must not come through as a size.
  EXPECT_EQ(Block::bordered().inner(Rect{0, 0, 1, 1}).area(), 0u);
}

TEST(Block, BorderStyleLiesOverTheBlockStyle) {
  Buffer buf(Rect{0, 0, 4, 3});
  // White is laid over the whole block and cyan over the border alone, so a corner must show cyan
  // and the cell inside must keep white.
  Block{.borders = Borders::All, .border_style = Style::fg_of(Named::Cyan), .style = Style::fg_of(Named::White)}
      .render(buf.area(), buf);
  EXPECT_EQ(buf.at(0, 0).fg, Color(Named::Cyan));
  EXPECT_EQ(buf.at(1, 1).fg, Color(Named::White));
}

TEST(Paragraph, AlignsWrapsAndScrolls) {
  struct Case {
    const char* name;
    Paragraph paragraph;
    std::uint16_t width, height;
    Rows rows;
  };
  // Centring "ab" in 7 cells leaves 5 free, 2 to the left and 3 to the right. The trim pair uses
  // the same text: "  ab " fills the first 5 cells, and the second blank of the gap either
  // vanishes or starts the next row. In the wide case each character takes 2 cells, so three of
  // them fill a width of 6.
  const Case cases[] = {
      {"left, cut at the edge", Paragraph{.text = "hello world"}, 8, 1, {"hello wo"}},
      {"centre, odd room to the right", Paragraph{.text = "ab\ncde", .alignment = Alignment::Center}, 7, 2,
       {"  ab   ", "  cde  "}},
      {"right", Paragraph{.text = "ab", .alignment = Alignment::Right}, 5, 1, {"   ab"}},
      {"a line's own alignment wins", Paragraph{.text = Text(Line("ab").aligned(Alignment::Right))}, 4, 1, {"  ab"}},
      {"wrap at words", Paragraph{.text = "the quick brown fox", .wrap = Wrap{}}, 10, 3,
       {"the quick ", "brown fox ", "          "}},
      {"a long word is broken", Paragraph{.text = "abcdefghij xy", .wrap = Wrap{}}, 4, 4, {"abcd", "efgh", "ij  ", "xy  "}},
      {"trim keeps the indentation and drops blanks at the break",
       Paragraph{.text = "  ab  cd", .wrap = Wrap{.trim = true}}, 5, 2, {"  ab ", "cd   "}},
      {"without trim the blanks at the break start the next row",
       Paragraph{.text = "  ab  cd", .wrap = Wrap{.trim = false}}, 5, 2, {"  ab ", " cd  "}},
      {"empty lines stay when wrapping", Paragraph{.text = "a\n\nb", .wrap = Wrap{}}, 3, 3, {"a  ", "   ", "b  "}},
      {"wide characters wrap by cells", Paragraph{.text = "日本語 です", .wrap = Wrap{}}, 6, 2, {"日本語", "です  "}},
      {"scrolled down and right", Paragraph{.text = "abc\ndef\nghi", .scroll_y = 1, .scroll_x = 1}, 3, 2, {"ef ", "hi "}},
      {"inside a titled block", Paragraph{.text = "x", .block = Block{.borders = Borders::All, .title = Line("T")}}, 4, 3,
       {"┌T─┐", "│x │", "└──┘"}},
  };
  for (const Case& c : cases) EXPECT_EQ(draw(c.paragraph, c.width, c.height), c.rows) << c.name;
  // The count follows from the wrapped text at the given width, not from the area: the same text
  // drawn 3 rows high above has a blank third row, yet counts 2.
  EXPECT_EQ((Paragraph{.text = "the quick brown fox", .wrap = Wrap{}}).line_count(10), 2u);
}

// A text cursor at the end of a value is a space with a background: wrapping must keep it.
TEST(Paragraph, WrappingKeepsASpaceThatHasABackground) {
  const Style cursor = Style{}.with_bg(Named::White);
  struct Case {
    const char* name;
    Line line;
    std::uint16_t x;  // where the cursor cell must be
  };
  // The column is the number of cells before the cursor: "  > " is 4 cells, and with "123" behind
  // it 7.
  const Case cases[] = {
      {"after a word", Line({Span("  > "), Span("123"), Span(" ", cursor)}), 7},
      {"after the indentation only", Line({Span("  > "), Span(" ", cursor)}), 4},
      {"after a plain space", Line({Span("ab "), Span(" ", cursor)}), 3},
  };
  // Trimming is what drops blanks, so the cursor has to survive with it as well as without it.
  for (const bool trim : {true, false}) {
    for (const Case& c : cases) {
      // The longest line is 8 cells, so at a width of 10 nothing has to break and the cursor must
      // stay on row 0.
      Buffer buf(Rect{0, 0, 10, 2});
      Paragraph{.text = Text(c.line), .wrap = Wrap{.trim = trim}}.render(buf.area(), buf);
      EXPECT_EQ(buf.at(c.x, 0).bg, Color(Named::White)) << c.name << " trim " << trim;
    }
  }
  // Underlined spaces are seen too, and a styled space can still be broken onto the next row.
  Buffer buf(Rect{0, 0, 4, 2});
  // "abcd" uses up all 4 cells, which leaves the underlined space no place but column 0 of the
  // second row.
  Paragraph{.text = Text(Line({Span("abcd"), Span(" ", Style{}.underline())})), .wrap = Wrap{}}.render(buf.area(), buf);
  EXPECT_EQ(buf.at(0, 1).modifier, Modifier::Underline);
}

TEST(Paragraph, SpanStylesLieOverLineAndParagraphStyles) {
  Buffer buf(Rect{0, 0, 4, 1});
  // Each layer sets something different: the span bold, the line red, the paragraph the blue
  // background. All three must therefore meet in the first cell, while "b", which has no style of
  // its own, shows just the lower two.
  Paragraph{.text = Text(Line({Span("a", Style{}.bold()), Span("b")}, Style::fg_of(Named::Red))),
            .style = Style{}.with_bg(Named::Blue)}
      .render(buf.area(), buf);
  EXPECT_EQ(buf.at(0, 0).style(), (Style{.fg = Named::Red, .bg = Named::Blue, .add = Modifier::Bold}));
  EXPECT_EQ(buf.at(1, 0).style(), (Style{.fg = Named::Red, .bg = Named::Blue}));
  EXPECT_EQ(buf.at(3, 0).style(), (Style{.fg = Named::Red, .bg = Named::Blue}));  // the line's style spans the row
}

TEST(List, KeepsTheSelectionInViewAndMarksIt) {
  const List list{.items = {"one", "two", "three", "four"}, .highlight_style = Style{}.bold(), .highlight_symbol = "> "};
  struct Case {
    const char* name;
    ListState state;
    Rows rows;
    std::size_t offset;
  };
  // Two rows are visible. Selecting index 3 needs offset 3 - 1 = 2 to put it on the last row;
  // selecting index 1 from offset 3 pulls the offset back to 1. Index 9 of four items scrolls to
  // the end and marks nothing, but the symbol column is still kept free.
  const Case cases[] = {
      {"no selection, no symbol column", {}, {"one    ", "two    "}, 0},
      {"selection at the top", {.selected = 0}, {"> one  ", "  two  "}, 0},
      {"selection below the view scrolls down", {.selected = 3}, {"  three", "> four "}, 2},
      {"selection above the view scrolls up", {.selected = 1, .offset = 3}, {"> two  ", "  three"}, 1},
      {"selection past the end", {.selected = 9}, {"  three", "  four "}, 2},
  };
  // The case is copied because render writes the new offset into the state, which is then compared
  // with the expected one.
  for (Case c : cases) {
    Buffer buf(Rect{0, 0, 7, 2});
    list.render(buf.area(), buf, c.state);
    EXPECT_EQ(buf.lines(), c.rows) << c.name;
    EXPECT_EQ(c.state.offset, c.offset) << c.name;
  }
  ListState state{.selected = 1};
  Buffer buf(Rect{0, 0, 7, 2});
  list.render(buf.area(), buf, state);
  EXPECT_EQ(buf.at(6, 1).modifier, Modifier::Bold);  // the whole row is highlighted
  EXPECT_EQ(buf.at(0, 0).modifier, Modifier::None);
}

TEST(Table, LaysColumnsOutWithHeaderAndSelection) {
  // The 16 cells are 1 for the symbol, 6 for the first column, 1 between the columns and 8 for the
  // second, which cuts "/pets/{id}" to "/pets/{i".
  const Table table{.rows = {Row{{"GET", "/pets"}}, Row{{"POST", "/pets/{id}"}}, Row{{"DELETE", "/x"}}},
                    .header = Row{{"Method", "Path"}},
                    .widths = {Length(6), Min(0)},
                    .highlight_symbol = ">"};
  ListState state{.selected = 2};
  Buffer buf(Rect{0, 0, 16, 3});
  table.render(buf.area(), buf, state);
  EXPECT_EQ(buf.lines(), (Rows{" Method Path    ", " POST   /pets/{i", ">DELETE /x      "}));
  // The header stays in place and takes one of the 3 rows. That leaves 2 for the body, so showing
  // row 2 needs an offset of 1, counted without the header.
  EXPECT_EQ(state.offset, 1u);
}

TEST(Clear, ResetsCellsAndStyles) {
  Buffer buf(Rect{0, 0, 4, 1});
  buf.set_string(0, 0, "abcd", Style::fg_of(Named::Red), 4);
  // Only columns 1 and 2 are cleared; "a" and "d" on either side must stay.
  Clear{}.render(Rect{1, 0, 2, 1}, buf);
  EXPECT_EQ(buf.line_text(0), "a  d");
  // Comparing with a default cell covers the style too: a blank that was still red would fail
  // here.
  EXPECT_EQ(buf.at(1, 0), Cell{});
}

}  // namespace
}  // namespace tamso::tui
