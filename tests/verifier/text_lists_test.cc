/*
 * Compares joined text against exact expected strings for operation targets, query maps, loaded
 * files and plug-in manifests. Each test builds its input in memory, passes it with a separator to
 * one join function and checks the whole result. Empty input must give empty text with no stray
 * separator.
 */
#include "verifier/text_lists.h"

#include <gtest/gtest.h>

#include "plugin_manager/wit/string_value.h"

namespace tamso::verifier {
namespace {

using models::DataValue;

TEST(TextLists, JoinWithOrSpreadsAlternatives) {
  const std::vector<OperationTarget> targets = {
      {"a", std::nullopt},
      {"b", std::vector<std::string>{"c"}},
      {"d", std::vector<std::string>{"e", "f"}},
      {"g", std::vector<std::string>{}},
  };
  // One alternative is attached with "or", giving "b or c", while two are joined with the plain
  // separator, giving "d, e, f". An absent list and an empty list both leave just the name.
  EXPECT_EQ(join_with_or(targets, ", "), "a, b or c, d, e, f, g");
  EXPECT_EQ(join_with_or({}, ", "), "");
}

TEST(TextLists, QueryPairs) {
  EXPECT_EQ(join_query_pairs(DataValue::map(), "&"), "");
  EXPECT_EQ(join_query_pairs(DataValue::map({{"page", DataValue::uinteger(2)}}), "&"), "page=2");
  EXPECT_EQ(join_query_pairs(DataValue::map({{"q", DataValue::string("a b&c")}}), "&"), "q=a b&c") << "nothing encoded";
  EXPECT_EQ(join_query_pairs(DataValue::string("page=2"), "&"), "");
  const std::string two = join_query_pairs(
      DataValue::map({{"a", DataValue::integer(-1)}, {"b", DataValue::boolean(true)}}), "&");
  // Either order passes, because this test does not rely on the order in which the map yields its
  // pairs.
  EXPECT_TRUE(two == "a=-1&b=true" || two == "b=true&a=-1") << two;
}

TEST(TextLists, NamespacesAndPluginNames) {
  std::vector<LoadedFile> files(2);
  files[0].namespace_ = "pets";
  files[1].namespace_ = "scripts";
  EXPECT_EQ(join_namespaces(files, ", "), "pets, scripts");
  EXPECT_EQ(join_namespaces({}, ", "), "");
  using plugin_manager::wit::Manifest;
  using plugin_manager::wit::string_value_from_str;
  std::vector<Manifest> manifests(2);
  manifests[0].name = string_value_from_str("oas");
  manifests[0].version = string_value_from_str("1.2.0");
  // A name in UTF-16LE, as a plug-in may send it.
  manifests[1].name = {"UTF-16LE", {'j', 0, 's', 0, 'o', 0, 'n', 0}};
  manifests[1].version = string_value_from_str("0.3.1");
  EXPECT_EQ(join_plugin_names(manifests, ", "), "oas (1.2.0), json (0.3.1)");
}

}  // namespace
}  // namespace tamso::verifier
