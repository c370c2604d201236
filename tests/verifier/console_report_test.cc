/*
 * Compares the console report with exact text, from single pieces up to whole sections. Headings,
 * durations and line wrapping come first, then the results table, the summary that embeds this
 * table, and the failures list that follows it when a test case failed. Where one section contains
 * another, the expected text is built by calling the inner function, so the inner layout is
 * spelled out only in its own test.
 */
#include "verifier/console_report.h"

#include <gtest/gtest.h>

#include "cli/color_choice.h"
#include "cli/terminal.h"
#include "verifier/verifier_fixture.h"

namespace tamso::verifier {
namespace {

using models::DataValue;
using std::chrono::nanoseconds;

// The character takes several bytes in UTF-8, so the fill constructor of std::string cannot repeat
// it.
std::string dashes(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += "─";
  return out;
}

// Both switches are off, so expected strings need no escape sequences.
const ReportStyle kPlain{.width = 80, .styled_headings = false, .coloured_results = false};

// Dashes fill what the title leaves of the width. "─[ Summary ]" takes 12 columns, so a width of
// 80 gets 68 dashes; "Failures" is one letter longer, so 20 gets 7. The count has to stop at zero,
// as width 4 shows.
TEST(SectionHeading, FillsTheWidth) {
  EXPECT_EQ(section_heading("Summary", 80, false), "─[ Summary ]" + dashes(68));
  EXPECT_EQ(section_heading("Failures", 20, false), "─[ Failures ]" + dashes(7));
  EXPECT_EQ(section_heading("Summary", 12, false), "─[ Summary ]");
  EXPECT_EQ(section_heading("Summary", 4, false), "─[ Summary ]") << "no room leaves no dashes";
  // Escape sequences do not count as columns: 14 less 12 still leaves two dashes.
  EXPECT_EQ(section_heading("Summary", 14, true), "\x1b[1;94m─[\x1b[0m Summary \x1b[1;94m]──\x1b[0m")
      << "the title is never coloured";
}

// A unit is used when its whole part is at least one, and nothing is rounded: 999'999'999 ns stays
// 999.999999ms instead of becoming 1s. Trailing zeros go, and the point with them, so
// 2'000'000'000 gives 2s. Zero falls to nanoseconds.
TEST(Durations, LargestUnitWithEveryDigit) {
  struct Case {
    std::int64_t nanos;
    std::string text;
  } cases[] = {
      {1'500'000'000, "1.5s"},   {2'000'000'000, "2s"},       {1'000'000'001, "1.000000001s"},
      {12'345'000, "12.345ms"},  {1'000'000, "1ms"},          {999'999'999, "999.999999ms"},
      {7'500, "7.5µs"},          {1'000, "1µs"},              {999, "999ns"},
      {0, "0ns"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_duration(nanoseconds(c.nanos)), c.text);
}

// The room is width minus prefix. With 20 and 10, 22 characters become pieces of 10, 10 and 2,
// each later piece on a line of its own behind the bar and its indent. When the prefix uses up the
// width or more, the text comes back uncut.
TEST(Wrapping, PiecesOfTheRoomLeftByThePrefix) {
  struct Case {
    std::size_t width, prefix;
    std::string text, wrapped;
  } cases[] = {
      {20, 10, "0123456789", "0123456789"},
      {20, 10, "0123456789abcdefghijKL", "0123456789\n│       abcdefghij\n│       KL"},
      {13, 10, "ééééé", "ééé\n│       éé"},  // characters are cut whole; the byte length decides wrapping
      {8, 10, "longer than any room", "longer than any room"},
      {10, 10, "no room at all", "no room at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(indent_failure_lines(c.width, c.prefix, c.text), c.wrapped) << c.text;
}

TEST(ResultsTable, NameOnlyInTheFirstRowOfATestCase) {
  RunResults results;
  results.add("Pets", {testing::ok("list", "pets/list"), testing::skipped("get", "pets/get"),
                       testing::failed("add", "bad", std::nullopt, "pets/add")});
  // A test case without operations adds no row.
  results.add("Empty", {});
  EXPECT_EQ(render_results_table(results, false),
            "┌──────────┬───────────┬───────────┬─────────┐\n"
            "│ Testcase ┆ Operation ┆ Target    ┆ Result  │\n"
            "╞══════════╪═══════════╪═══════════╪═════════╡\n"
            "│ Pets     ┆ list      ┆ pets/list ┆ OK      │\n"
            "├╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌┤\n"
            "│          ┆ get       ┆ pets/get  ┆ SKIPPED │\n"
            "├╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌╌╌┼╌╌╌╌╌╌╌╌╌┤\n"
            "│          ┆ add       ┆ pets/add  ┆ FAILED  │\n"
            "└──────────┴───────────┴───────────┴─────────┘");
  const std::string coloured = render_results_table(results, true);
  for (std::string_view cell : {"\x1b[32mOK\x1b[0m", "\x1b[33mSKIPPED\x1b[0m", "\x1b[31mFAILED\x1b[0m"}) {
    EXPECT_NE(coloured.find(cell), std::string::npos) << cell;
  }
}

// Names can come from the results files of another job: the table shows their control characters
// escaped, so they neither drive the terminal nor break the table's lines.
TEST(ResultsTable, EscapesControlCharactersInNames) {
  RunResults results;
  results.add("Pe\nts\x1b[2J", {testing::ok("li\x1bst", "pets/\rlist")});
  const std::string table = render_results_table(results, false);
  EXPECT_NE(table.find("│ Pe\\u{a}ts\\u{1b}[2J ┆ li\\u{1b}st ┆ pets/\\u{d}list ┆ OK"), std::string::npos) << table;
  // The cast matters where char is signed: the bytes of the box characters would be negative and
  // fail the comparison.
  for (char c : table) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << table;
}

// A count of one is worded in the singular, while the empty summary at the end shows zero in the
// plural.
TEST(Summary, CountsDurationsAndTable) {
  RunResults results;
  results.add("Pets", {testing::ok("list", "pets/list")});
  const std::string text =
      render_summary({1, 1, 0, 1, 1, 0, 0}, results, nanoseconds(1'500'000'000), nanoseconds(250'000), kPlain);
  EXPECT_EQ(text, "\n─[ Summary ]" + dashes(68) +
                      "\n\n"
                      "Executed 1 test case (1 passed, 0 failed)\n"
                      "Executed 1 operation (1 passed, 0 failed, 0 skipped)\n"
                      "Execution time 1.5s\n"
                      "Setup time 250µs\n"
                      "\n" +
                      render_results_table(results, false) + "\n\n");
  EXPECT_NE(render_summary({}, {}, {}, {}, kPlain).find("Executed 0 test cases (0 passed, 0 failed)\n"
                                                        "Executed 0 operations (0 passed, 0 failed, 0 skipped)\n"),
            std::string::npos);
}

TEST(Summary, FailuresFollowTheTableWhenATestCaseFailed) {
  RunResults results;
  results.add("Pets", {testing::failed("add", "bad")});
  const ReportStyle narrow{.width = 30};
  const std::string text = render_summary({1, 0, 1, 1, 0, 1, 0}, results, {}, {}, narrow);
  const std::string failures = *print_failures(results, narrow);
  // Without this check a shorter text would make the subtraction below wrap around, and substr
  // would throw.
  ASSERT_GE(text.size(), failures.size() + 1);
  EXPECT_EQ(text.substr(text.size() - failures.size() - 1), failures + "\n");

  // Counted as failed without an Error outcome: the heading alone.
  EXPECT_EQ(*print_failures(RunResults(), narrow), "\n─[ Failures ]" + dashes(17) + "\n\n");
}

// Without attached data, or with a scalar, the message is printed, split at line ends; the last
// newline adds no blank line. A list or map replaces the message. In a list, a map with an error
// and a location reads "/name -> too short", one lacking them reads "Unknown error", and an empty
// one prints as {}. Map keys come out sorted, so zeta, given first, is last. The passing test case
// leaves no trace.
TEST(Failures, MessagesListsAndMaps) {
  RunResults results;
  results.add("Passing", {testing::ok("fine")});
  results.add("Pets", {
                          testing::failed("message", "first line\r\nsecond line\n"),
                          testing::failed("scalar", "as message", DataValue::uinteger(3)),
                          testing::failed("list", "ignored",
                                          DataValue::list({
                                              DataValue::map({{"error", DataValue::string("too short")},
                                                              {"location", DataValue::string("/name")}}),
                                              DataValue::map({{"other", DataValue::boolean(true)}}),
                                              DataValue::map(),
                                              DataValue::string("plain"),
                                          })),
                          testing::failed("map", "ignored",
                                          DataValue::map({
                                              {"zeta", DataValue::string("last")},
                                              {"alpha", DataValue::list({DataValue::string("x")})},
                                              {"mid", DataValue::map({{"b", DataValue::integer(2)},
                                                                      {"a", DataValue::string("one")}})},
                                          })),
                      });
  EXPECT_EQ(*print_failures(results, kPlain),
            "\n─[ Failures ]" + dashes(67) +
                "\n\n"
                "┌─ Testcase 'Pets'\n"
                "│\n"
                "│   Operation 'message':\n"
                "│\n"
                "│       first line\n"
                "│       second line\n"
                "│   Operation 'scalar':\n"
                "│\n"
                "│       as message\n"
                "│   Operation 'list':\n"
                "│\n"
                "│           1) /name -> too short\n"
                "│           2) Unknown error\n"
                "│           3) {}\n"
                "│           4) plain\n"
                "│\n"
                "│   Operation 'map':\n"
                "│\n"
                "│       alpha:\n"
                "│           1) x\n"
                "│       mid:\n"
                "│           1) a -> one\n"
                "│           2) b -> 2\n"
                "│       zeta: last\n"
                "│\n"
                "└─\n"
                "\n");
}

// Of the width of 20, 10 go to the prefix, so 25 letters split into 10, 10 and 5.
TEST(Failures, LongLinesWrapUnderTheirPrefix) {
  RunResults results;
  results.add("T", {testing::failed("op", std::string(25, 'a'))});
  const std::string text = *print_failures(results, {.width = 20});
  EXPECT_NE(text.find("│       aaaaaaaaaa\n│       aaaaaaaaaa\n│       aaaaa\n"), std::string::npos) << text;
}

// Skipped operations do not count as failures, and the order of the input is kept.
TEST(Failures, CollectsOnlyErrors) {
  const std::vector<OperationResult> list = {testing::ok("a"), testing::failed("b", "x"), testing::skipped("c"),
                                             testing::failed("d", "y")};
  const auto failed = collect_failed_operations(list);
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_EQ(failed[0]->operation, "b");
  EXPECT_EQ(failed[1]->operation, "d");
}

}  // namespace
}  // namespace tamso::verifier

namespace tamso::verifier {
namespace {

// The fixed width is expected only where output is redirected, so a run on a terminal skips the
// test. Styling is switched off before the style is read, so that an earlier setting does not
// decide the outcome.
TEST(ReportStyleForStdout, RedirectedOutputIsPlainAndEightyWide) {
  if (cli::is_terminal(cli::kStdout)) GTEST_SKIP() << "standard output is a terminal";
  cli::set_styling_enabled(false);
  const ReportStyle style = ReportStyle::for_stdout();
  EXPECT_EQ(style.width, 80u);
  EXPECT_FALSE(style.styled_headings);
  EXPECT_FALSE(style.coloured_results);
}

}  // namespace
}  // namespace tamso::verifier
