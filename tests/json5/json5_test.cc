#include "json5/json5.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamso::json5 {
namespace {

TEST(Json5, ReadsTheJson5Extensions) {
  struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"{a: 1, $b_2: 'x', \"c\": [1, 2,],}", R"({"a": 1, "$b_2": "x", "c": [1, 2]})"},
      {"// line\n/* block\n */ [true, false, null]", "[true, false, null]"},
      {"[0x1F, -0xA, +5, .5, 5., 1e3, -1.5E-1]", "[31, -10, 5, 0.5, 5.0, 1000.0, -0.15]"},
      {"[9223372036854775807, -9223372036854775808, 18446744073709551615]",
       "[9223372036854775807, -9223372036854775808, 18446744073709551615]"},
      {R"(['it\'s', "q\"", 'a\nb\tc', '\x41\u00e9\uD83D\uDE00', 'line\
next', '\q'])",
       R"(["it's", "q\"", "a\nb\tc", "Aé😀", "linenext", "q"])"},
      {"\xEF\xBB\xBF{\xC2\xA0k: 'v'}", R"({"k": "v"})"},
      {"{a: 1, a: 2}", R"({"a": 2})"},
      {"'single'", R"("single")"},
  };
  for (const auto& c : cases) {
    const auto value = parse(c.text);
    ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error().full();
    EXPECT_EQ(*value, nlohmann::json::parse(c.json)) << c.text;
  }
  // Integers keep their kind; one beyond 64 bits becomes a double.
  EXPECT_TRUE(parse("18446744073709551616")->is_number_float());
  EXPECT_TRUE(parse("-1")->is_number_integer());
  EXPECT_TRUE(std::isinf(parse("-Infinity")->get<double>()));
  EXPECT_TRUE(std::isnan(parse("NaN")->get<double>()));
}

TEST(Json5, ErrorsNameLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "line 1, column 1: expected a value, found the end of the text"},
      {"{a 1}", "line 1, column 4: expected ':' after the key"},
      {"{\n  a: 1\n  b: 2\n}", "line 3, column 3: expected ',' or '}' after the value"},
      {"[1, 2", "line 1, column 6: expected ']' to close the array"},
      {"[1 2]", "line 1, column 4: expected ',' or ']' after the value"},
      {"{a: 1,", "line 1, column 7: expected '}' to close the object"},
      {"{a: 'é\n'}", "line 1, column 7: line breaks must be escaped in a string"},
      {"\n  'open", "line 2, column 3: unterminated string"},
      {"/* never closed", "line 1, column 1: unterminated comment"},
      {"[01]", "line 1, column 2: numbers may not start with 0"},
      {"[1] 2", "line 1, column 5: unexpected text after the value"},
      {"{a: undefined}", "line 1, column 5: unexpected word 'undefined'"},
      {"['\\x4']", "line 1, column 6: expected a hexadecimal digit in the escape"},
      {"-0x8000000000000001", "line 1, column 1: integer out of range"},
      {"@", "line 1, column 1: unexpected character '@'"},
  };
  for (const auto& c : cases) {
    const auto value = parse(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().full(), c.message) << c.text;
  }
}

TEST(Json5, RefusesDeepNestingInsteadOfOverflowing) {
  EXPECT_TRUE(parse(std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']')).has_value());
  const auto deep = parse(std::string(100000, '['));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().full(), "line 1, column 129: values are nested deeper than 128 levels");
}

}  // namespace
}  // namespace tamso::json5
