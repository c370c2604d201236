/*
 * Checks the RON parser through the JSON value it returns, its exact error messages and its
 * nesting limit. Each table row is parsed on its own; accepted texts are compared with a JSON
 * equivalent, refused ones with the full message including its position.
 */
#include "ron/ron.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamso::ron {
namespace {

// Some(x) reads as x, None and () as null, a tuple as an array, and a struct's name is dropped.
// JSON keys are strings, so the map keys 1, true and 1.5 become "1", "true" and "1.5". The last
// two rows are the ends of the 64-bit range.
TEST(Ron, ReadsTheSettingsSubset) {
  struct Case {
    const char* text;
    const char* json;
  } cases[] = {
      {"(a: 1, b: \"x\",)", R"({"a": 1, "b": "x"})"},
      {"Settings(log_level: Debug, tenant: None)", R"({"log_level": "Debug", "tenant": null})"},
      {"(tenant: Some((url: Some(\"u\"))))", R"({"tenant": {"url": "u"}})"},
      {"{1: (url: \"a\"), \"two\": 2, 'c': 3, true: 4, 1.5: 5}",
       R"({"1": {"url": "a"}, "two": 2, "c": 3, "true": 4, "1.5": 5})"},
      {"[1, -2, 0x1F, 0b101, 0o17, 1_000, 2.5, -1e3, +7]", "[1, -2, 31, 5, 15, 1000, 2.5, -1000.0, 7]"},
      {"(1, \"t\", ())", R"([1, "t", null])"},
      {"/* outer /* nested */ still */ // line\n[true, false]", "[true, false]"},
      {R"(["a\"b\\c\n", r"raw \n", r#"has "quotes""#, '\'', 'é', "\u{1F600}\x41"])",
       R"(["a\"b\\c\n", "raw \\n", "has \"quotes\"", "'", "é", "😀A"])"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    const auto value = parse(c.text);
    ASSERT_TRUE(value.has_value()) << c.text << ": " << value.error().full();
    // This comparison treats an integer and a float of equal value as equal, so it does not check
    // which of the two was stored.
    EXPECT_EQ(*value, nlohmann::json::parse(c.json)) << c.text;
  }
  // JSON has no literal for these, and NaN does not equal itself, so they cannot be rows of the
  // table.
  EXPECT_TRUE(std::isinf(parse("-inf")->get<double>()));
  EXPECT_TRUE(std::isnan(parse("NaN")->get<double>()));
}

// Columns count from 1. A missing token is reported where the next one starts, or just past the
// end: "[1, 2" has five characters and fails at column 6. Unterminated strings and comments point
// back to their opening.
TEST(Ron, ErrorsNameLineAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "line 1, column 1: expected a value, found the end of the text"},
      {"(\n  a: 1,\n  b 2)", "line 3, column 5: expected ':' after the field name"},
      {"(a: 1 b: 2)", "line 1, column 7: expected ',' or ')' after the field"},
      {"{[1]: 2}", "line 1, column 2: map keys must be strings, characters, numbers or booleans"},
      {"[1, 2", "line 1, column 6: expected ']' to close the list"},
      {"(1, 2", "line 1, column 6: expected ')' to close the tuple"},
      {"(1 2)", "line 1, column 4: expected ',' or ')' after the value"},
      {"(a: 1,", "line 1, column 7: expected ')' to close the struct"},
      {"{1: 2", "line 1, column 6: expected '}' to close the map"},
      {"{1: 2 3: 4}", "line 1, column 7: expected ',' or '}' after the value"},
      {"\"open", "line 1, column 1: unterminated string"},
      {"\"bad \\q\"", "line 1, column 7: unknown escape in a string"},
      {"18446744073709551616", "line 1, column 1: integer out of the 64-bit range"},
      {"-9223372036854775809", "line 1, column 1: integer out of the 64-bit range"},
      {"/* open /* nested */", "line 1, column 1: unterminated comment"},
      {"Some(1", "line 1, column 7: expected ')' to close Some"},
      {"'ab'", "line 1, column 1: expected one character between single quotes"},
      {"#![enable(implicit_some)]\n()", "line 1, column 1: unexpected character '#'"},
      {"(a: 1) x", "line 1, column 8: unexpected text after the value"},
  };
  for (const auto& c : cases) {
    const auto value = parse(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error().full(), c.message) << c.text;
  }
}

// 128 open lists are accepted, so the 129th bracket, at column 129, is the one refused.
TEST(Ron, RefusesDeepNestingInsteadOfOverflowing) {
  const auto deep = parse(std::string(100000, '['));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().full(), "line 1, column 129: values are nested deeper than 128 levels");
  std::string somes;
  // Some leaves no level in the result, yet nesting it must be bounded too.
  for (int i = 0; i < 100000; ++i) somes += "Some(";
  EXPECT_FALSE(parse(somes).has_value());
}

}  // namespace
}  // namespace tamso::ron
