/*
 * Checks the small literal language that turns text into a DataValue: null, booleans, numbers,
 * quoted strings, bare words and flat lists. Accepted and rejected texts run through
 * parse_data_value from tables, and the rejected ones also fix the wording of the error. Further
 * tests cover what a table shows badly, such as signed zeros, 64-bit limits and very long input.
 * The last one calls the number conversion directly with the pieces a parser would hand over.
 */
#include "models/data_literal.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tamso::models::data {
namespace {

using V = DataValue;

TEST(DataLiteral, AcceptedTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    V value;
  } cases[] = {
      {"", V::null()},
      {" \t\n ", V::null()},
      {"  null  ", V::null()},
      {"\u3000null\u00a0", V::null()},
      {"true", V::boolean(true)},
      {"false", V::boolean(false)},
      {"True", V::string("True")},
      {"NULL", V::string("NULL")},
      {"nul", V::string("nul")},
      {"nullable", V::string("nullable")},
      {"true1", V::string("true1")},
      {"e5", V::string("e5")},
      {"inf", V::string("inf")},
      {"_x9", V::string("_x9")},
      {"0", V::uinteger(0)},
      {"42", V::uinteger(42)},
      {"-42", V::integer(-42)},
      {"-0", V::integer(0)},
      {"18446744073709551615", V::uinteger(18446744073709551615u)},
      {"-9223372036854775807", V::integer(-9223372036854775807)},
      {"1.5", V::real(1.5)},
      {"1e3", V::real(1000)},
      {"2E-2", V::real(0.02)},
      {"1.5e+2", V::real(150)},
      {"1e400", V::real(inf)},
      {"-1e400", V::real(-inf)},
      {"0.0e99999999999999999999", V::real(0)},
      {"1e-400", V::real(0)},
      {"'hello world'", V::string("hello world")},
      {"''", V::string("")},
      {"'it\\'s'", V::string("it's")},
      {"'a\\b'", V::string("a\\b")},
      {"'h\\u00e9llo'", V::string("h\\u00e9llo")},
      {"'\\\\''", V::string("\\'")},
      {"' ünï cödé '", V::string(" ünï cödé ")},
      {"[]", V::list()},
      {"[ 1 ,2 ]", V::list({V::uinteger(1), V::uinteger(2)})},
      {"[1, 'a', null, true, -2.5e1]", V::list({V::uinteger(1), V::string("a"), V::null(), V::boolean(true), V::real(-25)})},
      {"['x,y']", V::list({V::string("x,y")})},
      {"[\u00a01\u2003]", V::list({V::uinteger(1)})},
  };
  // The message is streamed from the error only when the assertion fails, so error() is not called
  // on a successful result.
  for (const auto& c : cases) {
    auto parsed = parse_data_value(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().message();
    EXPECT_EQ(*parsed, c.value) << c.text << " gave " << parsed->to_debug_string();
  }
}

TEST(DataLiteral, SignedZerosAndRounding) {
  const auto negative_zero = parse_data_value("-0.0");
  ASSERT_TRUE(negative_zero.has_value());
  ASSERT_NE(negative_zero->if_double(), nullptr);
  // Comparing with 0.0 would prove nothing, because -0.0 == 0.0 holds for doubles; the sign bit
  // has to be read.
  EXPECT_TRUE(std::signbit(*negative_zero->if_double()));
  // The value is too small for a double and becomes zero, but it keeps its sign.
  EXPECT_TRUE(std::signbit(*parse_data_value("-1e-400")->if_double()));
  // Halfway between 1 and the next double: ties go to the even neighbour, 1.
  EXPECT_EQ(*parse_data_value("1.00000000000000011102230246251565404236316680908203125"), V::real(1.0));
}

// Each message names the first character that does not fit and what could have stood there. For
// 007 that is the second zero, because a leading 0 may be followed only by a fraction, an exponent
// or the end. Lists refuse a trailing comma, and although [] is valid, [ ] is not: after the space
// an element is required.
TEST(DataLiteral, RejectedTextsDescribeTheFailure) {
  // Unlike the message for the top level, this one offers neither '[' nor identifier, since lists
  // hold no lists or bare words.
  const std::string brackets = "found end of input expected 'n', 't', 'f', '-', int, string value, or ']'";
  struct Case {
    std::string_view text;
    std::string message;
  } cases[] = {
      {"%", "found '%' expected '[', 'n', 't', 'f', '-', int, string value, or identifier"},
      {"+1", "found '+' expected '[', 'n', 't', 'f', '-', int, string value, or identifier"},
      {"-", "found end of input expected int"},
      {"-x", "found 'x' expected int"},
      {"[-]", "found ']' expected int"},
      {"1x", "found 'x' expected something else, '.', 'e', 'E', or end of input"},
      {"1_000", "found '_' expected something else, '.', 'e', 'E', or end of input"},
      {"01", "found '1' expected '.', 'e', 'E', or end of input"},
      {"007", "found '0' expected '.', 'e', 'E', or end of input"},
      {"1.", "found end of input expected digit"},
      {"1.x", "found 'x' expected digit"},
      {"1e", "found end of input expected '+', '-', or digit"},
      {"'abc", "found end of input expected something else, '\\', or '''"},
      {"'a\\\\'", "found end of input expected something else, '\\', or '''"},
      {"'a'b", "found 'b' expected end of input"},
      {"abc def", "found ' ' expected something else, or end of input"},
      {"true false", "found ' ' expected end of input, or something else"},
      {"héllo", "found 'é' expected something else, or end of input"},
      {"[1 2]", "found '2' expected ',', or ']'"},
      {"[1,]", "found ']' expected 'n', 't', 'f', '-', int, or string value"},
      {"[ ]", "found ']' expected 'n', 't', 'f', '-', int, or string value"},
      {"[", brackets},
      {"[a]", "found 'a' expected 'n', 't', 'f', '-', int, string value, or ']'"},
      {"[[1]]", "found '[' expected 'n', 't', 'f', '-', int, string value, or ']'"},
      {"[1", "found end of input expected any, '.', 'e', 'E', ',', or ']'"},
      {"[1]x", "found 'x' expected end of input"},
      {"[nux]", "found 'x' expected 'l'"},
      // Bytes that are not UTF-8 are no character of any class and show as U+FFFD.
      {"'a\xff'", "found '\xef\xbf\xbd' expected something else, '\\', or '''"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_data_value(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text << " gave " << parsed->to_debug_string();
    EXPECT_EQ(parsed.error().message(), c.message) << c.text;
    // The whole explanation sits in the message itself, with no nested causes.
    EXPECT_TRUE(parsed.error().causes().empty()) << c.text;
  }
}

// The first two numbers lie one step beyond the largest and smallest integers in AcceptedTexts.
// They give an error and are not turned into doubles, and one such element fails the whole list.
TEST(DataLiteral, IntegersOutsideSixtyFourBitsAreErrors) {
  struct Case {
    std::string_view text;
    std::string message;
  } cases[] = {
      {"18446744073709551616", "The number '18446744073709551616' does not fit in a 64-bit integer"},
      {"-9223372036854775808", "The number '-9223372036854775808' does not fit in a 64-bit integer"},
      {"[1, 99999999999999999999999]", "The number '99999999999999999999999' does not fit in a 64-bit integer"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_data_value(c.text).error().message(), c.message) << c.text;
}

TEST(DataLiteral, HugeInputsNeitherNestNorOverflow) {
  // Lists hold only scalars, so any depth of brackets is refused at the second one.
  EXPECT_EQ(parse_data_value(std::string(100000, '[')).error().message(),
            "found '[' expected 'n', 't', 'f', '-', int, string value, or ']'");
  std::string many = "[";
  // With the closing "2]" this makes 100001 elements. A parser that recursed once per element
  // could run out of stack here.
  for (int i = 0; i < 100000; ++i) many += "1,";
  many += "2]";
  const auto parsed = parse_data_value(many);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->if_list()->size(), 100001u);
}

TEST(DataLiteral, NumberFromParts) {
  // The fraction comes with its dot and the exponent with its letter, so the parts join to
  // 12.50e-1, which is 1.25.
  EXPECT_EQ(*number_from_parts(false, "12", ".50", "e-1"), V::real(1.25));
  EXPECT_EQ(*number_from_parts(true, "3", std::nullopt, "E2"), V::real(-300));
  // Without fraction and exponent the result is an integer, unsigned here because the negative
  // flag is false.
  EXPECT_EQ(*number_from_parts(false, "0", std::nullopt, std::nullopt), V::uinteger(0));
  EXPECT_EQ(*number_from_parts(true, "9223372036854775807", std::nullopt, std::nullopt),
            V::integer(-9223372036854775807));
}

}  // namespace
}  // namespace tamso::models::data
