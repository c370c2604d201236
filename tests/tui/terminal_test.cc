// Frames through the Terminal: only changed cells reach the backend, a size change repaints
// everything, and the terminal backend writes the SGR and cursor sequences of a frame.

#include "tui/terminal.h"

#include <gtest/gtest.h>

#include "tui/paragraph.h"
#include "tui/terminal_backend.h"
#include "tui/test_backend.h"

namespace tamso::tui {
namespace {

auto text_frame(std::string text) {
  // The text is captured by value because the returned function runs after the argument is gone.
  return [text](Frame& f) { f.render(Paragraph{.text = Text(text)}, f.area()); };
}

TEST(Terminal, FlushesOnlyTheCellsThatChanged) {
  TestBackend backend(10, 2);
  auto terminal = Terminal::create(backend).value();
  ASSERT_TRUE(terminal.draw(text_frame("hello\nworld")));
  const std::size_t first = backend.cells_drawn();
  // "hello" and "world" have ten letters together, and they fill only half of the 20 cells.
  EXPECT_EQ(first, 10u);  // blank cells match the blank screen
  ASSERT_TRUE(terminal.draw(text_frame("hello\nwordy")));
  // From "world" to "wordy" only the last two letters differ.
  EXPECT_EQ(backend.cells_drawn() - first, 2u);
  EXPECT_EQ(backend.dump(), "hello\nwordy\n");
  // The frame set no cursor position, so the cursor stays hidden.
  EXPECT_FALSE(backend.cursor_visible());
}

TEST(Terminal, ResizeAndClearRepaintEveryCell) {
  TestBackend backend(4, 1);
  auto terminal = Terminal::create(backend).value();
  ASSERT_TRUE(terminal.draw(text_frame("ab")));
  backend.resize(6, 2);
  // The text is the same as before the resize; the dump shows that it is still there on the larger
  // screen, now with a second row.
  ASSERT_TRUE(terminal.draw(text_frame("ab")));
  EXPECT_EQ(terminal.size(), (Rect{0, 0, 6, 2}));
  EXPECT_EQ(backend.dump(), "ab\n\n");
  const std::size_t before = backend.cells_drawn();
  ASSERT_TRUE(terminal.clear());
  ASSERT_TRUE(terminal.draw(text_frame("ab")));
  // Without the clear an identical frame would send nothing. Afterwards the two letters are sent
  // again, while the blanks already match the cleared screen.
  EXPECT_EQ(backend.cells_drawn() - before, 2u);
  EXPECT_EQ(backend.dump(), "ab\n\n");
}

TEST(Terminal, ShowsTheCursorWhereTheFrameAsks) {
  TestBackend backend(4, 1);
  auto terminal = Terminal::create(backend).value();
  // Asking for a position is what makes the cursor visible; nothing else is drawn in this frame.
  ASSERT_TRUE(terminal.draw([](Frame& f) { f.set_cursor({2, 0}); }));
  EXPECT_TRUE(backend.cursor_visible());
  EXPECT_EQ(backend.cursor(), (Position{2, 0}));
}

// Each sequence starts with 0, the reset, so nothing carries over from the cell before. Attributes
// follow, then the foreground, then the background. White as a background is the bright 107.
TEST(TerminalBackend, WritesSgrForEachStyleChange) {
  struct Case {
    const char* name;
    Cell cell;
    std::string sgr;
  };
  const Case cases[] = {
      {"plain", Cell{}, "\x1b[0m"},
      {"named colours", Cell{.fg = Named::Cyan, .bg = Named::White}, "\x1b[0;36;107m"},
      {"dark gray is bright black", Cell{.fg = Named::DarkGray}, "\x1b[0;90m"},
      {"rgb", Cell{.fg = Rgb{210, 110, 0}}, "\x1b[0;38;2;210;110;0m"},
      {"attributes", Cell{.bg = Named::Black, .modifier = Modifier::Bold | Modifier::Italic | Modifier::Underline},
       "\x1b[0;1;3;4;40m"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_sgr(out, c.cell);
    EXPECT_EQ(out, c.sgr) << c.name;
  }
}

TEST(TerminalBackend, MovesTheCursorOnlyWhereCellsAreNotAdjacent) {
  Buffer before(Rect{0, 0, 6, 2}), after(Rect{0, 0, 6, 2});
  after.set_string(0, 0, "ab", {}, 2);
  after.set_string(3, 0, "c", Style::fg_of(Named::Red), 1);
  after.set_string(0, 1, "─x", {}, 2);
  // Drawing works without a real descriptor because the bytes gather in pending(), where the test
  // reads them.
  TerminalBackend backend(-1);
  const auto updates = before.diff(after);
  ASSERT_TRUE(backend.draw(updates));
  // Terminal positions count from 1, so column 3 becomes 4. The b follows a without a move, and c
  // needs one because of the gap. After ─ the cursor is placed again although x is in the next
  // cell: some terminals draw that character two cells wide.
  EXPECT_EQ(backend.pending(),
            "\x1b[1;1H\x1b[0mab\x1b[1;4H\x1b[0;31mc\x1b[2;1H\x1b[0m─\x1b[2;2Hx\x1b[0m");
}

}  // namespace
}  // namespace tamso::tui
