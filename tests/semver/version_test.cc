#include "semver/version.h"

#include <gtest/gtest.h>

namespace tamso::semver {
namespace {

TEST(ParseLenient, AcceptsShortFormsAndIdentifiers) {
  struct Case {
    std::string_view text;
    std::string canonical;
  } cases[] = {
      {"1", "1.0.0"}, {"1.7", "1.7.0"}, {"1.0.0", "1.0.0"}, {" 2.3.4 ", "2.3.4"}, {"01.002", "1.2.0"},
      {"1.4.2-beta", "1.4.2-beta"}, {"1-rc.1+build.5", "1.0.0-rc.1+build.5"}, {"1.2+x-y", "1.2.0+x-y"},
  };
  for (const auto& c : cases) {
    auto version = parse_lenient(c.text);
    ASSERT_TRUE(version.has_value()) << c.text << ": " << version.error().full();
    EXPECT_EQ(version->to_string(), c.canonical);
  }
}

TEST(ParseLenient, NamesTheProblem) {
  struct Case {
    std::string_view text;
    std::string message;
  } cases[] = {
      {"", "The version text is empty"},
      {"v1", "Expected a number at position 0 in 'v1', found 'v'"},
      {"1.", "Expected a number at the end of '1.'"},
      {"1..2", "Expected a number at position 2 in '1..2', found '.'"},
      {"1.2.3.4", "Unexpected '.' at position 5 in '1.2.3.4'"},
      {"1.0-", "Expected a pre-release identifier at position 4 in '1.0-'"},
      {"1+a..b", "Expected a build identifier at position 4 in '1+a..b'"},
      {"1 2", "Unexpected ' ' at position 1 in '1 2'"},
      {"99999999999999999999", "The number '99999999999999999999' in '99999999999999999999' is too large"},
  };
  for (const auto& c : cases) {
    auto version = parse_lenient(c.text);
    ASSERT_FALSE(version.has_value()) << c.text;
    EXPECT_EQ(version.error().full(), c.message);
  }
}

TEST(VersionOrder, FollowsPrecedence) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.2", "2603.0.11"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(*parse_lenient(ascending[i]), *parse_lenient(ascending[i + 1])) << ascending[i];
  }
  EXPECT_EQ(*parse_lenient("1.0.0+a"), *parse_lenient("1+b"));
}

TEST(ParseWithSpan, ReportsMessageAndSpan) {
  struct Case {
    std::string_view text;
    std::string message;
    std::size_t start, length;
  } cases[] = {
      {"", "Could not parse the major identifier: No input", 0, 0},
      {"2603.", "Could not parse the minor identifier: No input", 5, 0},
      {"2603.0.", "Could not parse the patch identifier: No input", 7, 0},
      {"1.2.3-", "Could not parse the pre-release identifier: No input", 6, 0},
      {"1.2.3+", "Could not parse the build identifier: No input", 6, 0},
      {"v1.2.3", "Unexpected `v`", 0, 1},
      {"1.2.3.4", "Unexpected `.`", 5, 1},
      {"1.2.3 beta", "Unexpected ` `", 5, 1},
      {"1.\xc3\xa9", "Unexpected `\xc3\xa9`", 2, 2},
      {"1.99999999999999999999", "The value `99999999999999999999` overflows the range of an u64", 2, 20},
  };
  for (const auto& c : cases) {
    auto version = parse_with_span(c.text);
    ASSERT_FALSE(version.has_value()) << c.text;
    EXPECT_EQ(version.error().message, c.message) << c.text;
    EXPECT_EQ(version.error().start, c.start) << c.text;
    EXPECT_EQ(version.error().length, c.length) << c.text;
  }
  // No trimming: the span must index the text as given.
  EXPECT_FALSE(parse_with_span(" 1.0.0").has_value());
  EXPECT_EQ(parse_with_span("2603.0.11-rc.1+7")->to_string(), "2603.0.11-rc.1+7");
}

TEST(CompareWithBuild, BreaksTiesByBuildMetadata) {
  // Each row: strictly ascending.
  const char* ascending[] = {"2603.0.9", "2603.0.11-rc.1", "2603.0.11", "2603.0.11+0", "2603.0.11+00",
                             "2603.0.11+7", "2603.0.11+7.1", "2603.0.11+alpha", "2603.0.11+beta",
                             "2603.0.12-rc.1", "2603.1.0", "2604.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    const auto lower = *parse_with_span(ascending[i]), upper = *parse_with_span(ascending[i + 1]);
    EXPECT_EQ(compare_with_build(lower, upper), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_with_build(upper, lower), std::strong_ordering::greater) << ascending[i + 1];
  }
  EXPECT_EQ(compare_with_build(*parse_with_span("1.0.0+b.10"), *parse_with_span("1.0.0+b.9")),
            std::strong_ordering::greater);
  EXPECT_EQ(compare_with_build(*parse_with_span("2603.0.11+x"), *parse_with_span("2603.0.11+x")),
            std::strong_ordering::equal);
}

}  // namespace
}  // namespace tamso::semver
