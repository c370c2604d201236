/*
 * Pins the text the YAML writer gives for strings, keys, numbers and whole node trees. The table
 * tests cover single scalars, and the block tests vary length, line feeds and indentation to show
 * when a text is quoted, literal or folded. The last test writes a YamlNode tree, where those
 * choices meet the layout of lists and maps. Spaces and line feeds are part of the expected
 * strings, so a change in either fails a test.
 */
#include "init/yaml_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tamso::init {
namespace {

struct ScalarCase {
  std::string text;
  // Leaves out the final line feed, which the test adds before comparing.
  std::string written;
};

class StringValues : public ::testing::TestWithParam<ScalarCase> {};

// What follows "key: " for a value held by a key at indentation 0.
TEST_P(StringValues, PlainQuotedOrSingleQuoted) {
  EXPECT_EQ(yaml_string_value(GetParam().text, 2), GetParam().written + "\n") << GetParam().text;
}

// Quotes go to text that would read back as a number, boolean or null, or be taken for syntax.
// Spelling decides: 0x1F is quoted but 0X1F is plain, -.NaN is quoted but -nan is plain, and 1e is
// plain because its exponent has no digits. The last case passes the length 4 because a
// std::string built from the bare literal would stop at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Rules, StringValues,
    ::testing::Values(
        ScalarCase{"123", "\"123\""}, ScalarCase{"1_000", "\"1_000\""}, ScalarCase{"yes", "\"yes\""},
        ScalarCase{"No", "\"No\""}, ScalarCase{"True", "\"True\""}, ScalarCase{"~", "\"~\""},
        ScalarCase{"1e9", "\"1e9\""}, ScalarCase{".5", "\".5\""}, ScalarCase{"0x1F", "\"0x1F\""},
        ScalarCase{".inf", "\".inf\""}, ScalarCase{"-.NaN", "\"-.NaN\""}, ScalarCase{"", "\"\""},
        ScalarCase{"0X1F", "0X1F"}, ScalarCase{"v1", "v1"}, ScalarCase{"1.2.3", "1.2.3"}, ScalarCase{"-nan", "-nan"},
        ScalarCase{"openapi-spec:getUser", "openapi-spec:getUser"}, ScalarCase{"-", "'-'"}, ScalarCase{"#", "'#'"},
        ScalarCase{".", "'.'"}, ScalarCase{"?", "\"?\""}, ScalarCase{":", "\":\""}, ScalarCase{"a: b", "\"a: b\""},
        ScalarCase{"a #b", "\"a #b\""}, ScalarCase{"a#b", "\"a#b\""}, ScalarCase{"x:", "\"x:\""},
        ScalarCase{" x", "\" x\""}, ScalarCase{"x ", "\"x \""}, ScalarCase{"- x", "\"- x\""}, ScalarCase{"-x", "-x"},
        ScalarCase{"a:b", "a:b"}, ScalarCase{"a,b", "a,b"}, ScalarCase{"${dataset:body}", "${dataset:body}"},
        ScalarCase{"x{y}", "x{y}"}, ScalarCase{"a\tb", "\"a\\tb\""}, ScalarCase{"a\x01", "\"a\\x01\""},
        ScalarCase{" on ", "\" on \""}, ScalarCase{"0o17", "\"0o17\""}, ScalarCase{"0b_1", "\"0b_1\""},
        ScalarCase{"1.", "\"1.\""}, ScalarCase{"2E-3", "\"2E-3\""}, ScalarCase{"1e", "1e"},
        ScalarCase{"caf\u00e9 \u2028x", "caf\u00e9 \u2028x"}, ScalarCase{"\u2029#", "\"\\P#\""}, ScalarCase{"\u00e9\u0085", "\"\u00e9\\N\""},
        ScalarCase{"q\"\\", "q\"\\"}, ScalarCase{"\"q", "\"\\\"q\""}, ScalarCase{"@x", "\"@x\""},
        ScalarCase{std::string("nul\0", 4), "\"nul\\0\""}));

TEST(YamlKeys, QuotedWhereAValueWouldBeOrForFlowCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a:b", "\"a:b\""}, {"a,b", "\"a,b\""},   {"x{y}", "\"x{y}\""},     {"200", "\"200\""},
      {"name", "name"},   {"a\x01", "\"a\\u0001\""}, {"followRedirects", "followRedirects"},
      {"", "\"\""},       {"a b", "a b"},           {"t\"\\", "t\"\\"}, {"[x", "\"[x\""}, {"#", "\"#\""},
      {"\tq\"\\", "\"\\tq\\\"\\\\\""},
  };
  for (const auto& [key, written] : cases) EXPECT_EQ(yaml_key(key), written) << key;
}

TEST(YamlNumbers, ShortestDigitsPlainOrScientific) {
  // Notation switches at both ends of the range: 0.00001 and 9999999999999998.0 are written out,
  // while 0.000001 and 1e16 turn scientific. Whole numbers gain .0 so that they read back as
  // doubles.
  const std::vector<std::pair<double, std::string>> cases{
      {2.5, "2.5"},          {100, "100.0"},          {1e16, "1.0e+16"},   {std::nan(""), ".nan"},
      {0.00001, "0.00001"},  {0.000001, "1.0e-6"},    {0.00000015, "1.5e-7"}, {-0.0, "-0.0"},
      {0.0, "0.0"},          {-1.25, "-1.25"},        {0.1, "0.1"},        {9999999999999998.0, "9999999999999998.0"},
      {std::numeric_limits<double>::infinity(), ".inf"}, {-std::numeric_limits<double>::infinity(), "-.inf"},
      {123456.789, "123456.789"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& [value, written] : cases) EXPECT_EQ(yaml_double(value), written) << value;
}

// The header tells a reader how many line feeds end the text: | for one, |- for none, |+ for more.
TEST(YamlBlocks, LiteralHeadersFollowTheTrailingLineFeeds) {
  EXPECT_EQ(yaml_string_value("Returns one user.\nAdmins only.\n", 6),
            "|\n      Returns one user.\n      Admins only.\n");
  EXPECT_EQ(yaml_string_value("Returns one user.\nAdmins only.", 6),
            "|-\n      Returns one user.\n      Admins only.\n");
  EXPECT_EQ(yaml_string_value("Returns one user.\nAdmins only.\n\n", 6),
            "|+\n      Returns one user.\n      Admins only.\n      \n");
  // An inner empty line keeps its indentation; a leading space needs the indentation indicator.
  EXPECT_EQ(yaml_string_value("a\n\nb", 2), "|-\n  a\n  \n  b\n");
  const std::string lead = " " + std::string(85, 'x');
  // Five spaces follow the header line; the 4 marks four of them as indentation, which leaves the
  // text its own leading space.
  EXPECT_EQ(yaml_string_value(lead + "\nnext", 4), "|4-\n     " + lead.substr(1) + "\n    next\n");
  // YAML allows only one digit, 1 to 9, as indentation indicator, so at indentation 10 the text
  // goes into double quotes.
  EXPECT_EQ(yaml_string_value(lead + "\nnext", 10), "\"" + lead + "\\nnext\"\n");
}

TEST(YamlBlocks, ShortTextsThatWouldNotBePlainStayQuoted) {
  EXPECT_EQ(yaml_string_value("first\nkey: value", 2), "\"first\\nkey: value\"\n");
  // A YAML reader turns a CR LF break into a plain line feed, so the carriage return survives only
  // as an escape, even in a text of 102 characters.
  const std::string crlf = std::string(50, 'a') + "\r\n" + std::string(50, 'b');
  EXPECT_EQ(yaml_string_value(crlf, 2), "\"" + std::string(50, 'a') + "\\r\\n" + std::string(50, 'b') + "\"\n");
  // Longer than 80 with a line feed: literal even when the joined text could not be plain.
  const std::string long_text = "key: " + std::string(80, 'x') + "\nend";
  EXPECT_EQ(yaml_string_value(long_text, 2), "|-\n  " + long_text.substr(0, 85) + "\n  end\n");
}

TEST(YamlBlocks, LongSingleLinesFoldAtSpaces) {
  // The loop ends at 114 characters, and the cut to 113 drops one letter, so the text ends in
  // "wor" and not in a space.
  std::string words;
  while (words.size() < 113) words += words.empty() ? "word" : " word";
  words.resize(113);
  const std::string written = yaml_string_value(words, 6);
  ASSERT_TRUE(written.starts_with(">-\n")) << written;
  std::size_t start = 3;
  std::string rejoined;
  while (start < written.size()) {
    const std::size_t end = written.find('\n', start);
    const std::string line = written.substr(start, end - start);
    EXPECT_TRUE(line.starts_with("      ")) << line;
    EXPECT_LE(line.size() - 6, 80u) << line;
    // A folded line break reads back as one space, so joining the lines with single spaces must
    // restore the text.
    rejoined += (rejoined.empty() ? "" : " ") + line.substr(6);
    start = end + 1;
  }
  EXPECT_EQ(rejoined, words);

  const std::string no_space = std::string(90, 'x') + " tail";
  // The only space comes after 90 characters, and the text stays on one line of 95 instead of
  // breaking there.
  EXPECT_EQ(yaml_string_value(no_space, 2), ">-\n  " + no_space + "\n");
  // Two spaces at a break: one stays at the line end, the break reads back as the other.
  const std::string runs = std::string(70, 'a') + "  " + std::string(20, 'b');
  EXPECT_EQ(yaml_string_value(runs, 2), ">-\n  " + std::string(70, 'a') + " \n  " + std::string(20, 'b') + "\n");
}

TEST(YamlLayout, ListsMapsAndEmptyCollections) {
  // An empty list stays on its key's line, but an empty map under a key moves to the next line. A
  // map inside a list puts its first key beside the dash and lines up the rest with it. A node
  // built from {} is written as null.
  YamlNode root = YamlNode::map()
                      .add("list", {YamlNode::Items{
                                       YamlNode::map().add("a", {std::int64_t{1}}).add("b", {YamlNode::Items{}}),
                                       {YamlNode::Items{{std::string("x")}, {std::string("z")}}},
                                       YamlNode::map(),
                                       {YamlNode::Binary{{0, 1, 2}}},
                                       {std::string("multi\nline")},
                                   }})
                      .add("after", {YamlNode::Items{{true}}})
                      .add("empty", YamlNode::map())
                      .add("nothing", {});
  EXPECT_EQ(write_yaml(root),
            "list:\n"
            "  - a: 1\n"
            "    b: []\n"
            "  - - x\n"
            "    - z\n"
            "  - {}\n"
            "  - !!binary AAEC\n"
            "  - |-\n"
            "    multi\n"
            "    line\n"
            "after:\n"
            "  - true\n"
            "empty:\n"
            "  {}\n"
            "nothing: null\n");
}

}  // namespace
}  // namespace tamso::init
