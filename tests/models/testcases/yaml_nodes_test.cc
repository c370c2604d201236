/*
 * Checks the helpers that turn YAML nodes into text and into the kind names used in error
 * messages. Each test parses a small document with root, then compares its nodes with expected
 * results in the same order.
 */
#include "models/testcases/yaml_nodes.h"

#include <gtest/gtest.h>

#include "yaml/reader.h"

namespace tamso::models::testcases {
namespace {

// Moves the first document out of a temporary result, so the node is returned by value. The text
// must be valid YAML with at least one document, as neither is checked.
yaml::Node root(std::string_view text) { return std::move(yaml::read_documents(text)->front()); }

TEST(ScalarToText, WritesEachScalarKind) {
  // Floats drop trailing zeros and exponents, so 1.0 gives "1", yet negative zero keeps its sign.
  // Sequences and tagged values have no text, even when the tag wraps a scalar.
  const yaml::Node values = root("[2.50, 1.0, 1e21, -0.0, .inf, -.inf, .nan, -7, ~, true, 'x y', [1], !t 1]");
  const std::optional<std::string> expected[] = {"2.5", "1", "1000000000000000000000", "-0", "inf", "-inf", "NaN",
                                                 "-7",  "null", "true", "x y", std::nullopt, std::nullopt};
  const auto& items = *values.if_sequence();
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(scalar_to_text(items[i]), expected[i]) << i;
  EXPECT_EQ(scalar_to_text(yaml::Node::alias("a", {})), std::nullopt);
}

TEST(NodeKindName, NamesEveryKind) {
  // An unknown tag gives a Tagged Value, while !!int on text that is no integer gives a Bad Value.
  const yaml::Node values = root("[~, true, 1, 1.5, s, [], {}, !t x, !!int x]");
  const std::string_view expected[] = {"a Null",     "a Boolean", "an Integer",     "a Floating Point", "a String",
                                       "a Sequence", "a Mapping", "a Tagged Value", "a Bad Value"};
  const auto& items = *values.if_sequence();
  ASSERT_EQ(items.size(), std::size(expected));
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(node_kind_name(items[i]), expected[i]);
  // The reader resolves aliases; an Alias node is only made directly.
  EXPECT_EQ(node_kind_name(yaml::Node::alias("a", {})), "an Alias");
}

TEST(MappingScalarText, GivesTextAndSpanOfScalarValuesOnly) {
  // The span covers the source characters "1.0" at 3 to 6, though the text is shortened to "1".
  // Looking up "1" misses the last entry because its key is an integer, not a string.
  const yaml::Node mapping = root("a: 1.0\nb: !x 2\nc: [1]\n1: one\n");
  const auto a = mapping_scalar_text(mapping, "a");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->text, "1");
  EXPECT_EQ(a->span.start.index, 3u);
  EXPECT_EQ(a->span.end.index, 6u);
  for (std::string_view key : {"b", "c", "1", "missing"}) EXPECT_FALSE(mapping_scalar_text(mapping, key).has_value()) << key;
}

}  // namespace
}  // namespace tamso::models::testcases
