#include "support/error.h"
#include "support/try.h"

#include <gtest/gtest.h>

namespace tamso {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("'{}' is not a digit", c);
  return c - '0';
}

Result<int> add_digits(char a, char b) {
  const int first = TRY_CONTEXT(parse_digit(a), "Failed to read the first digit");
  const int second = TRY(parse_digit(b));
  return first + second;
}

Result<void> check_digit(char c) {
  TRY(parse_digit(c));
  return {};
}

// The alternate display joins the message and every cause with ": ".
TEST(Error, AlternateDisplayJoinsCauses) {
  const Error root("connection refused");
  const Error mid = root.context("Failed to fetch 'http://x/a.yaml'");
  const Error top = mid.context("Failed to load source");
  EXPECT_EQ(fmt::format("{}", top), "Failed to load source");
  EXPECT_EQ(fmt::format("{:#}", top), "Failed to load source: Failed to fetch 'http://x/a.yaml': connection refused");
  EXPECT_EQ(top.causes(), (std::vector<std::string>{"Failed to fetch 'http://x/a.yaml'", "connection refused"}));
  EXPECT_EQ(fmt::format("{:#}", root), "connection refused");
}

// TRY returns the error unchanged; TRY_CONTEXT wraps it; both yield the value on success.
TEST(Error, TryPropagatesAndWraps) {
  EXPECT_EQ(add_digits('2', '3'), 5);
  EXPECT_EQ(add_digits('x', '3').error().full(), "Failed to read the first digit: 'x' is not a digit");
  EXPECT_EQ(add_digits('1', 'y').error().full(), "'y' is not a digit");
  EXPECT_TRUE(check_digit('4').has_value());
  EXPECT_EQ(check_digit('z').error().message(), "'z' is not a digit");
}

// Results compare as std::expected does: two failures are equal when their errors are.
TEST(Error, ResultsCompareValuesAndErrors) {
  EXPECT_EQ(parse_digit('7'), 7);
  EXPECT_EQ(parse_digit('7'), parse_digit('7'));
  EXPECT_EQ(parse_digit('x'), parse_digit('x'));
  EXPECT_NE(parse_digit('x'), parse_digit('y'));
  EXPECT_NE(parse_digit('x'), parse_digit('7'));
  EXPECT_EQ(parse_digit('x'), std::unexpected(Error("'x' is not a digit")));
  EXPECT_EQ(check_digit('z'), check_digit('z'));
}

}  // namespace
}  // namespace tamso
