/*
 * Checks the parsing of content type texts into type, subtype, suffix and parameters, the
 * normalised text written back, and the error for each malformed form.
 */
#include "web/media_type.h"

#include <gtest/gtest.h>

namespace tamso::web {
namespace {

TEST(MediaType, ParsesTypeSubtypeSuffixAndParameters) {
  // Type, subtype and parameter names are lower-cased; values keep their case. Three pieces are
  // skipped without failing the parse: "bad" has no equals sign, "=x" no name and "n=" no value.
  // That leaves charset, q and n, and the skipped "n=" does not block the later "n=2".
  const auto media = MediaType::parse(" Application/Problem+JSON ; Charset=UTF-8; q=\"a \\\"b\\\"\";bad; =x; n=; n=2 ");
  ASSERT_TRUE(media) << media.error().message();
  EXPECT_EQ(media->type(), "application");
  EXPECT_EQ(media->subtype(), "problem+json");
  EXPECT_EQ(media->suffix(), "json");
  EXPECT_EQ(media->essence(), "application/problem+json");
  EXPECT_EQ(media->parameter("CHARSET"), "UTF-8");
  EXPECT_EQ(media->parameter("q"), "a \"b\"");
  EXPECT_EQ(media->parameter("n"), "2");
  EXPECT_EQ(media->parameters().size(), 3u);
  EXPECT_EQ(media->to_string(), "application/problem+json;charset=UTF-8;q=\"a \\\"b\\\"\";n=2");

  const auto plain = MediaType::parse("text/plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->suffix(), std::nullopt);
  EXPECT_TRUE(plain->parameters().empty());

  const auto repeated = MediaType::parse("text/html;charset=a;CHARSET=b");
  ASSERT_TRUE(repeated);
  // The first of two equal names wins, compared without regard to case.
  EXPECT_EQ(repeated->parameter("charset"), "a");
}

TEST(MediaType, RejectsTextsWithoutTypeAndSubtype) {
  // Blanks around the whole text are trimmed, but one next to the slash makes the part an invalid
  // token.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"not a type", "a slash (/) is missing between the type and the subtype"},
      {"", "a slash (/) is missing between the type and the subtype"},
      {"/json", "the type is missing"},
      {"text/", "the subtype is missing"},
      {"text/;charset=x", "the subtype is missing"},
      {"te xt/plain", "the type is not a token"},
      {"text/ plain", "the subtype is not a token"},
      {"text/pl@in", "the subtype is not a token"},
  };
  for (const auto& c : cases) {
    const auto media = MediaType::parse(c.text);
    ASSERT_FALSE(media) << c.text;
    EXPECT_EQ(media.error().message(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace tamso::web
