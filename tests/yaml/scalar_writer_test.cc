#include "yaml/scalar_writer.h"

#include <gtest/gtest.h>

namespace tamso::yaml {
namespace {

// Each writer's escape rule, on the characters where the rules part.
TEST(ScalarWriter, EscapesWhatEachRuleNames) {
  const std::string text = std::string("a\0\t\x7F", 4) + "\xC2\x85\xE2\x80\xA8\xEF\xBB\xBF\xEF\xBF\xBE\"\\";
  struct Case {
    Escapes escapes;
    std::string expected;
  } cases[] = {
      {Escapes::NonPrintable, R"("a\0\t\x7F\N\L\uFEFF\uFFFE\"\\")"},
      {Escapes::NonPrintableButNoncharacters, "\"a\\0\\t\\x7F\\N\\L\\uFEFF\xEF\xBF\xBE\\\"\\\\\""},
      {Escapes::Controls, "\"a\\u0000\\t\\u007F\\u0085\xE2\x80\xA8\xEF\xBB\xBF\xEF\xBF\xBE\\\"\\\\\""},
  };
  for (const auto& c : cases) EXPECT_EQ(double_quoted(text, c.escapes), c.expected) << static_cast<int>(c.escapes);
}

// Empty lines, a leading space and final line feeds in both block forms.
TEST(ScalarWriter, WritesLiteralBlocks) {
  EXPECT_EQ(literal_block(" a\n\nb\n\n", 2), "|2+\n   a\n\n  b\n\n");
  EXPECT_EQ(literal_block(" a\n\nb\n\n", 4, 4, EmptyLines::Indented), "|4+\n     a\n    \n    b\n    \n");
  EXPECT_EQ(literal_block("\n\n", 4, 4, EmptyLines::Indented), "|+\n    \n    \n");
  EXPECT_EQ(block_header('>', "x", 2), ">-\n");
}

}  // namespace
}  // namespace tamso::yaml
