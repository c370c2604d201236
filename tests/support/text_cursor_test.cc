#include "support/text_cursor.h"

#include <gtest/gtest.h>

namespace tamso::text {
namespace {

// Columns count code points; a carriage return takes none, a line feed starts a new line.
TEST(TextCursor, KeepsLineAndColumn) {
  TextCursor cursor("a\xC3\xA9\r\n\xE2\x82\xAC!");
  cursor.advance(3);
  EXPECT_EQ(cursor.place().line, 1u);
  EXPECT_EQ(cursor.place().column, 3u);
  cursor.advance(2);
  EXPECT_EQ(cursor.place().line, 2u);
  EXPECT_EQ(cursor.place().column, 1u);
  EXPECT_EQ(cursor.take_character(), "\xE2\x82\xAC");
  EXPECT_EQ(cursor.place().column, 2u);
  EXPECT_EQ(cursor.error("stop").error().full(), "line 2, column 2: stop");
  cursor.advance(5);  // stops at the end
  EXPECT_TRUE(cursor.at_end());
  EXPECT_EQ(cursor.peek(), '\0');
}

}  // namespace
}  // namespace tamso::text
