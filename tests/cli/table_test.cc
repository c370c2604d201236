// The box table: byte-exact frames, widths that ignore styling, multi-line and wide cells.

#include "cli/table.h"

#include <gtest/gtest.h>

namespace tamso::cli {
namespace {

// Compares rendered tables with expected text byte for byte, so one changed space or rule
// character fails a test. The tests fill a table with a header and rows, then call render, whose
// flag turns styling on. A column is as wide as its widest cell plus a space on either side:
// "capabilities" has 12 characters, so its rule is 14 long. The last line ends without a newline.
TEST(Table, DrawsTheFullBoxPresetWithSeparatorsBetweenRows) {
  Table table;
  table.set_header({"Key", "Value"});
  table.add_row({"name", "oas"});
  table.add_row({"capabilities", "openapi:2, json:8"});
  table.add_row({"events", ""});
  EXPECT_EQ(table.render(false),
            "┌──────────────┬───────────────────┐\n"
            "│ Key          ┆ Value             │\n"
            "╞══════════════╪═══════════════════╡\n"
            "│ name         ┆ oas               │\n"
            "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
            "│ capabilities ┆ openapi:2, json:8 │\n"
            "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┤\n"
            "│ events       ┆                   │\n"
            "└──────────────┴───────────────────┘");
}

TEST(Table, StylesCellTextOnlyWhenAskedAndNeverCountsIt) {
  Table table;
  table.set_header({"Testcase", "Operation", "Target", "Result"});
  table.add_row({"tests/pets.yaml", "getPet", "pets:getPet", TableCell("OK", Style::color(Color::Green))});
  table.add_row({"", "addPet", "pets:addPet", TableCell("FAILED", Style::color(Color::Red))});
  const std::string plain =
      "┌─────────────────┬───────────┬─────────────┬────────┐\n"
      "│ Testcase        ┆ Operation ┆ Target      ┆ Result │\n"
      "╞═════════════════╪═══════════╪═════════════╪════════╡\n"
      "│ tests/pets.yaml ┆ getPet    ┆ pets:getPet ┆ OK     │\n"
      "├╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌┤\n"
      "│                 ┆ addPet    ┆ pets:addPet ┆ FAILED │\n"
      "└─────────────────┴───────────┴─────────────┴────────┘";
  EXPECT_EQ(table.render(false), plain);

  std::string styled = plain;
  // The reset code stands before the padding: OK is coloured, while the four spaces that fill it
  // up to the width of FAILED stay unstyled.
  styled.replace(styled.find("OK    "), 6, "\x1b[32mOK\x1b[0m    ");
  styled.replace(styled.find("FAILED"), 6, "\x1b[31mFAILED\x1b[0m");
  EXPECT_EQ(table.render(true), styled);
}

TEST(Table, HeaderOnlyAndEmptyTables) {
  Table table;
  table.set_header({"Plugin", "Version", "Path"});
  // Without rows the double rule under the header is left out as well.
  EXPECT_EQ(table.render(false),
            "┌────────┬─────────┬──────┐\n"
            "│ Plugin ┆ Version ┆ Path │\n"
            "└────────┴─────────┴──────┘");
  EXPECT_EQ(Table().render(false), "");
}

TEST(Table, MultiLineWideAndMissingCells) {
  Table table;
  table.set_header({"A", "B"});
  // Width is counted in terminal columns: 日本 is six bytes and two characters but takes four
  // columns, so its rule is 6 long. The line break makes the whole row two lines high.
  table.add_row({"one\ntwo", "日本"});
  table.add_row({"x"});  // a short row gets an empty cell
  EXPECT_EQ(table.render(false),
            "┌─────┬──────┐\n"
            "│ A   ┆ B    │\n"
            "╞═════╪══════╡\n"
            "│ one ┆ 日本 │\n"
            "│ two ┆      │\n"
            "├╌╌╌╌╌┼╌╌╌╌╌╌┤\n"
            "│ x   ┆      │\n"
            "└─────┴──────┘");
}

TEST(Table, OtherPresetsAndTheirErrors) {
  const auto ascii = TablePreset::parse("||--|=+|:-+||++++++");
  ASSERT_TRUE(ascii.has_value()) << ascii.error().full();
  Table table(*ascii);
  table.set_header({"k"});
  table.add_row({"v"});
  EXPECT_EQ(table.render(false), "+---+\n| k |\n|===|\n| v |\n+---+");

  // The error counts characters, not bytes: these four take 12 bytes in UTF-8.
  const auto short_preset = TablePreset::parse("││──");
  ASSERT_FALSE(short_preset.has_value());
  EXPECT_EQ(short_preset.error().message(), "Table preset '││──' has 4 characters, expected 19");
  // The byte 0xFF cannot occur in UTF-8, so the message carries the replacement character U+FFFD
  // in its place.
  const auto invalid = TablePreset::parse("\xff");
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().message(), "Table preset '\xef\xbf\xbd' is not valid UTF-8");
}

}  // namespace
}  // namespace tamso::cli
