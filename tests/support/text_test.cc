#include "support/text.h"
#include "support/utf8.h"

#include <gtest/gtest.h>

namespace tamso::text {
namespace {

// Invalid sequences become U+FFFD, one per maximal invalid subpart.
TEST(Utf8Lossy, ReplacesInvalidSequences) {
  struct Case {
    std::string input;
    std::string expected;
  } cases[] = {
      {"plain", "plain"},
      {"f\xFFo", "f\xEF\xBF\xBDo"},
      {"\xFF\xFE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x82", "\xEF\xBF\xBD"},            // truncated three-byte sequence: one replacement
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},        // the euro sign stays
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are invalid
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::lossy(c.input), c.expected) << c.input;
    EXPECT_EQ(utf8::is_valid(c.input), c.input == c.expected) << c.input;
  }
}

// Each encoding length at its lower and upper bound.
TEST(AppendUtf8, EncodesEachLength) {
  struct Case {
    char32_t code;
    std::string expected;
  } cases[] = {
      {U'\0', std::string(1, '\0')}, {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},            {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},        {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},  {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    utf8::append(out, c.code);
    EXPECT_EQ(out, "x" + c.expected) << static_cast<std::uint32_t>(c.code);
  }
}

TEST(Quote, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(quote("a\\b\n\t\x01"), R"("a\\b\n\t\u{1}")");
  EXPECT_EQ(quote(std::string("\"\r\0\x7F\x1F\xC3\xA9", 7)), R"("\"\r\0\u{7f}\u{1f}é")");
}

TEST(Text, SplitKeepsEmptyParts) {
  EXPECT_EQ(split("a,,b", ','), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(split("", ','), (std::vector<std::string_view>{""}));
}

// Text from a file or the network: nothing in it may drive a terminal or split a log record.
TEST(EscapeControls, EscapesEveryControlButTabAndKeptLineFeeds) {
  struct Case {
    std::string_view in, kept, escaped;  // with LineFeeds::Keep, with LineFeeds::Escape
  } cases[] = {
      {"plain text\n", "plain text\n", "plain text\\u{a}"},
      {"a\tb", "a\tb", "a\tb"},
      {"\x1b[2J\x1b]0;title\x07", "\\u{1b}[2J\\u{1b}]0;title\\u{7}", "\\u{1b}[2J\\u{1b}]0;title\\u{7}"},
      {"cr\rback\x7f", "cr\\u{d}back\\u{7f}", "cr\\u{d}back\\u{7f}"},
      {"c1 \xc2\x9b" "31m", "c1 \\u{9b}31m", "c1 \\u{9b}31m"},
      {"caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok", "caf\xc3\xa9 \xe2\x80\x94 ok"},
      {std::string_view("nul\0\xff", 5), "nul\\u{0}\xff", "nul\\u{0}\xff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_controls(c.in, LineFeeds::Keep), c.kept) << c.in;
    EXPECT_EQ(escape_controls(c.in), c.escaped) << c.in;
  }
}

}  // namespace
}  // namespace tamso::text
