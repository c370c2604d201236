#include "plugin_manager/wit/value_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugin_manager/wit/string_value.h"

namespace tamso::plugin_manager::wit {
namespace {

using models::DataList;
using models::DataMap;
using models::DataValue;
using Node = DataValueInner;
using Nodes = std::vector<DataValueInner>;

StringValue sv(std::string_view text) { return string_value_from_str(text); }
DataValue str(std::string text) { return DataValue::string(std::move(text)); }
DataValue num(std::int64_t n) { return DataValue::integer(n); }

WitDataValue pack(const DataValue& value) {
  Result<WitDataValue> tree = pack_data_value(value);
  EXPECT_TRUE(tree.has_value()) << tree.error().full();
  return tree.value_or(WitDataValue{});
}

std::string unpack_error(const WitDataValue& tree) {
  Result<DataValue> value = unpack_data_value(tree);
  return value ? "no error" : value.error().full();
}

// A list root over `nodes`, referring to `indices`.
WitDataValue list_tree(std::vector<NodeIndex> indices, Nodes nodes) {
  return WitDataValue{Node::list(std::move(indices)), std::move(nodes)};
}

TEST(PackTest, ScalarsStandAlone) {
  const std::vector<std::pair<DataValue, Node>> cases = {
      {DataValue::null(), Node::null()},
      {str("hi"), Node::str(sv("hi"))},
      {num(-7), Node::integer(-7)},
      {DataValue::uinteger(std::numeric_limits<std::uint64_t>::max()),
       Node::uinteger(std::numeric_limits<std::uint64_t>::max())},
      {DataValue::real(0.5), Node::real(0.5)},
      {DataValue::boolean(true), Node::boolean(true)},
      {DataValue::from_byte_slice(std::vector<std::uint8_t>{0, 255}), Node::bytes({0, 255})},
      {DataValue::error("bad"), Node::error(sv("bad"))},
  };
  for (const auto& [value, node] : cases) {
    EXPECT_EQ(pack(value), (WitDataValue{node, std::nullopt})) << value.to_debug_string();
  }
}

TEST(PackTest, EmptyContainersHaveEmptyNodes) {
  EXPECT_EQ(pack(DataValue::list()), list_tree({}, {}));
  EXPECT_EQ(pack(DataValue::map()), (WitDataValue{Node::map({}), Nodes{}}));
}

TEST(PackTest, MapLaysOutSortedKeysInPreOrder) {
  const DataValue value = DataValue::map({{"b", num(1)}, {"a", DataValue::list({DataValue::boolean(true), {}})}});
  const WitDataValue expected{Node::map({{sv("a"), 0}, {sv("b"), 3}}),
                              Nodes{Node::list({1, 2}), Node::boolean(true), Node::null(), Node::integer(1)}};
  EXPECT_EQ(pack(value), expected);
}

TEST(PackTest, ListChildrenFollowTheirSubtrees) {
  const DataValue value = DataValue::list({DataValue::list({num(1)}), num(2)});
  EXPECT_EQ(pack(value), list_tree({0, 2}, {Node::list({1}), Node::integer(1), Node::integer(2)}));
}

TEST(PackTest, MapKeysSortByBytes) {
  DataMap entries;
  for (const char* key : {"b", "ab", "\xC3\xA9", "a", "B", ""}) entries.emplace(key, DataValue());
  const WitDataValue tree = pack(DataValue::map(std::move(entries)));
  std::vector<std::string> keys;
  for (const auto& [key, index] : *tree.value.get_if<Node::Case::Map>()) keys.push_back(decode_string_value(key));
  EXPECT_EQ(keys, (std::vector<std::string>{"", "B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(PackTest, PackListNumbersFromBase) {
  const Result<PackedList> packed = pack_unpack::pack_list({num(1), DataValue::list({num(2)})}, 5);
  ASSERT_TRUE(packed) << packed.error().full();
  EXPECT_EQ(packed->indices, (std::vector<NodeIndex>{5, 6}));
  EXPECT_EQ(packed->nodes, (Nodes{Node::integer(1), Node::list({7}), Node::integer(2)}));
}

TEST(PackTest, RefusesTreesBeyondSixteenBitIndices) {
  const std::string message =
      "The value tree would need more than 65536 nodes, more than its 16-bit indices can address";
  DataList full(kMaxTreeNodes - 1);
  // A nested list of 65535 elements: 65536 nodes besides the root, the most a tree can hold.
  const DataValue fits = DataValue::list({DataValue::list(full)});
  const Result<WitDataValue> packed = pack_data_value(fits);
  ASSERT_TRUE(packed) << packed.error().full();
  EXPECT_EQ(packed->nodes->size(), kMaxTreeNodes);
  EXPECT_EQ(packed->nodes->front(), Node::list([] {
              std::vector<NodeIndex> indices;
              for (std::size_t i = 1; i < kMaxTreeNodes; ++i) indices.push_back(static_cast<NodeIndex>(i));
              return indices;
            }()));

  const DataValue too_big = DataValue::list({DataValue::list(full), DataValue()});
  EXPECT_EQ(pack_data_value(too_big).error().full(), message);
  DataMap wide;
  for (std::size_t i = 0; i <= kMaxTreeNodes; ++i) wide.emplace(std::to_string(i), DataValue());
  EXPECT_EQ(pack_data_value(DataValue::map(std::move(wide))).error().full(), message);
  EXPECT_EQ(pack_unpack::pack_list({DataValue(), DataValue()}, kMaxTreeNodes - 1).error().full(), message);
}

TEST(PackTest, OwnedFormGivesTheSameTreeAndReleasesItsInput) {
  DataValue value = DataValue::map({{"k", DataValue::list({str("v")})}});
  const WitDataValue borrowed = pack(value);
  const Result<WitDataValue> owned = pack_data_value_owned(std::move(value));
  ASSERT_TRUE(owned);
  EXPECT_EQ(*owned, borrowed);
  EXPECT_TRUE(value.is_null());  // NOLINT(bugprone-use-after-move): released on purpose
}

TEST(UnpackTest, RoundTripsEveryKind) {
  const std::vector<DataValue> values = {
      DataValue(),
      str("text \xE2\x82\xAC"),
      num(std::numeric_limits<std::int64_t>::min()),
      DataValue::uinteger(42),
      DataValue::real(-1.25),
      DataValue::boolean(false),
      DataValue::from_byte_slice(std::vector<std::uint8_t>{1, 2, 3}),
      DataValue::error("broken"),
      DataValue::list(),
      DataValue::map(),
      DataValue::list({DataValue::map({{"x", DataValue::list({num(1), DataValue::map()})}, {"y", str("")}}),
                       DataValue::list({DataValue::list({DataValue::list()})}), DataValue::error("e")}),
  };
  for (const DataValue& value : values) {
    const Result<DataValue> back = unpack_data_value(pack(value));
    ASSERT_TRUE(back) << back.error().full();
    EXPECT_EQ(*back, value) << value.to_debug_string();
  }
}

TEST(UnpackTest, ContainerRootWithoutNodesIsEmpty) {
  EXPECT_EQ(unpack_data_value(WitDataValue{Node::list({0, 1}), std::nullopt}), DataValue::list());
  EXPECT_EQ(unpack_data_value(WitDataValue{Node::map({{sv("k"), 0}}), std::nullopt}), DataValue::map());
}

TEST(UnpackTest, LaterDuplicateKeyWins) {
  const WitDataValue tree{Node::map({{sv("k"), 0}, {sv("k"), 1}}), Nodes{Node::integer(1), Node::integer(2)}};
  EXPECT_EQ(unpack_data_value(tree), DataValue::map({{"k", num(2)}}));
}

TEST(UnpackTest, AcceptsAnyLayoutAndSharedNodes) {
  // Indices out of pre-order, and one node used twice, are read as they point.
  const WitDataValue tree = list_tree({2, 0, 0}, {Node::list({1, 1}), Node::str(sv("x")), Node::integer(9)});
  EXPECT_EQ(unpack_data_value(tree),
            DataValue::list({num(9), DataValue::list({str("x"), str("x")}), DataValue::list({str("x"), str("x")})}));
}

TEST(UnpackTest, DecodesKeysAndTextByTheirEncodings) {
  const WitDataValue tree{Node::map({{StringValue{"UTF-16BE", {0x00, 0x6B}}, 0}}),
                          Nodes{Node::error(StringValue{"UTF-16LE", {0x41, 0x00}})}};
  EXPECT_EQ(unpack_data_value(tree), DataValue::map({{"k", DataValue::error("A")}}));
}

// Depth: a list root over a chain of nested lists, `levels` containers deep in all.
WitDataValue nested_lists(std::size_t levels) {
  Nodes nodes;
  for (std::size_t i = 0; i + 1 < levels; ++i) {
    nodes.push_back(i + 2 < levels ? Node::list({static_cast<NodeIndex>(i + 1)}) : Node::list({}));
  }
  return list_tree(levels > 1 ? std::vector<NodeIndex>{0} : std::vector<NodeIndex>{}, std::move(nodes));
}

TEST(UnpackTest, RefusesMalformedTrees) {
  Nodes doubling;  // each list refers twice to the next: 2^40 paths through 41 nodes
  for (NodeIndex i = 0; i < 40; ++i) doubling.push_back(Node::list({static_cast<NodeIndex>(i + 1), static_cast<NodeIndex>(i + 1)}));
  doubling.push_back(Node::null());
  const Node big_text = Node::str(StringValue{std::nullopt, std::vector<std::uint8_t>(1 << 20, 'x')});

  const std::vector<std::pair<WitDataValue, std::string>> cases = {
      {list_tree({3}, {Node::null(), Node::null()}), "The value tree refers to node 3 but holds only 2 nodes"},
      {WitDataValue{Node::map({{sv("k"), 0}}), Nodes{}}, "The value tree refers to node 0 but holds only 0 nodes"},
      {list_tree({0}, {Node::list({0})}), "The value tree is not a tree: node 0 lies inside itself"},
      {list_tree({0}, {Node::list({1}), Node::map({{sv("back"), 0}})}),
       "The value tree is not a tree: node 0 lies inside itself"},
      {nested_lists(models::kMaxDataDepth + 1), "The value tree is nested deeper than 256 levels"},
      {list_tree({}, Nodes(kMaxTreeNodes + 1)),
       "The value tree has 65537 nodes besides its root, more than the 65536 that its 16-bit indices can address"},
      {list_tree({0}, doubling),
       "The value tree refers to its shared nodes so often that they would expand beyond 67108864 bytes"},
      {list_tree(std::vector<NodeIndex>(80, 0), {big_text}),
       "The value tree refers to its shared nodes so often that they would expand beyond 67108864 bytes"},
  };
  for (const auto& [tree, message] : cases) EXPECT_EQ(unpack_error(tree), message);
}

TEST(UnpackTest, AcceptsTheDeepestAndLargestWellFormedTrees) {
  const Result<DataValue> deep = unpack_data_value(nested_lists(models::kMaxDataDepth));
  ASSERT_TRUE(deep) << deep.error().full();
  const Result<DataValue> full = unpack_data_value(list_tree({kMaxTreeNodes - 1}, Nodes(kMaxTreeNodes)));
  EXPECT_EQ(full, DataValue::list({DataValue()}));
}

TEST(UnpackTest, OwnedFormGivesTheSameValueAndReleasesItsInput) {
  WitDataValue tree = pack(DataValue::map({{"k", str("v")}}));
  const Result<DataValue> value = unpack_data_value_owned(std::move(tree));
  EXPECT_EQ(value, DataValue::map({{"k", str("v")}}));
  EXPECT_FALSE(tree.nodes.has_value());  // NOLINT(bugprone-use-after-move): released on purpose
}

TEST(CopySubtreeTest, ListSubtreeIsRenumberedInPreOrder) {
  // Source layout is not pre-order: the list at 2 holds the map at 0, which holds the text at 1.
  const Nodes source = {Node::map({{sv("m"), 1}}), Node::str(sv("t")), Node::list({0, 3}), Node::integer(4)};
  const Result<PackedList> copied = copy_list_subtree({2, 3}, source, 3);
  ASSERT_TRUE(copied) << copied.error().full();
  EXPECT_EQ(copied->indices, (std::vector<NodeIndex>{3, 7}));
  EXPECT_EQ(copied->nodes, (Nodes{Node::list({4, 6}), Node::map({{sv("m"), 5}}), Node::str(sv("t")),
                                  Node::integer(4), Node::integer(4)}));
}

TEST(CopySubtreeTest, MapSubtreeKeepsOrderAndEncodings) {
  const StringValue utf16_key{"UTF-16LE", {0x7A, 0x00}};
  const Nodes source = {Node::integer(1), Node::list({0})};
  const Result<PackedMap> copied = copy_map_subtree({{utf16_key, 1}, {sv("a"), 0}}, source, 0);
  ASSERT_TRUE(copied) << copied.error().full();
  EXPECT_EQ(copied->entries, (std::vector<MapEntry>{{utf16_key, 0}, {sv("a"), 2}}));
  EXPECT_EQ(copied->nodes, (Nodes{Node::list({1}), Node::integer(1), Node::integer(1)}));
  // With base 0 the copy is a tree of its own.
  EXPECT_EQ(unpack_data_value(WitDataValue{Node::map(copied->entries), copied->nodes}),
            DataValue::map({{"z", DataValue::list({num(1)})}, {"a", num(1)}}));
}

TEST(CopySubtreeTest, RefusesMalformedSourcesAndIndexOverflow) {
  EXPECT_EQ(copy_list_subtree({5}, {Node::null()}, 0).error().full(),
            "The value tree refers to node 5 but holds only 1 nodes");
  EXPECT_EQ(copy_map_subtree({{sv("k"), 0}}, {Node::list({0})}, 0).error().full(),
            "The value tree is not a tree: node 0 lies inside itself");
  EXPECT_EQ(copy_list_subtree({0, 0}, {Node::null()}, kMaxTreeNodes - 1).error().full(),
            "The value tree would need more than 65536 nodes, more than its 16-bit indices can address");
}

TEST(MapSetEntryTest, ReplacesTheFirstEqualKeyOrAppends) {
  std::vector<MapEntry> entries = {{sv("a"), 0}, {sv("b"), 1}, {sv("a"), 2}};
  map_set_entry(entries, sv("a"), 9);
  EXPECT_EQ(entries, (std::vector<MapEntry>{{sv("a"), 9}, {sv("b"), 1}, {sv("a"), 2}}));
  // Same bytes under a named encoding are another key.
  map_set_entry(entries, StringValue{"UTF-8", {'b'}}, 4);
  EXPECT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.back(), (MapEntry{StringValue{"UTF-8", {'b'}}, 4}));
  map_set_entry(entries, StringValue{"UTF-8", {'b'}}, 5);
  EXPECT_EQ(entries.back().second, 5);
}

TEST(PushNodeTest, CreatesOrAppendsAndRefusesAFullList) {
  std::optional<Nodes> nodes;
  EXPECT_EQ(push_node(nodes, Node::integer(1)), NodeIndex{0});
  EXPECT_EQ(nodes, Nodes{Node::integer(1)});
  EXPECT_EQ(push_node(nodes, Node::null()), NodeIndex{1});

  std::optional<Nodes> full = Nodes(kMaxTreeNodes);
  EXPECT_EQ(push_node(full, Node::null()).error().full(),
            "The value tree already holds 65536 nodes; another one cannot be given a 16-bit index");
  EXPECT_EQ(full->size(), kMaxTreeNodes);
}

TEST(FmtDataValueTest, ShowsEachRootKind) {
  const std::vector<std::pair<WitDataValue, std::string>> cases = {
      {WitDataValue{Node::null()}, ""},
      {WitDataValue{Node::integer(-5)}, "-5"},
      {WitDataValue{Node::uinteger(18446744073709551615u)}, "18446744073709551615"},
      {WitDataValue{Node::real(2.0)}, "2"},
      {WitDataValue{Node::real(0.1)}, "0.1"},
      {WitDataValue{Node::real(-0.0)}, "-0"},
      {WitDataValue{Node::real(1e21)}, "1000000000000000000000"},
      {WitDataValue{Node::real(std::nan(""))}, "NaN"},
      {WitDataValue{Node::real(-INFINITY)}, "-inf"},
      {WitDataValue{Node::boolean(true)}, "true"},
      {WitDataValue{Node::str(StringValue{"UTF-16BE", {0x00, 0x41}})}, "A"},
      {WitDataValue{Node::error(sv("oops"))}, "oops"},
      {WitDataValue{Node::bytes({'h', 'i'})}, "hi"},
      {list_tree({0, 1}, {Node::integer(1), Node::str(sv("a"))}), "[1, a]"},
      {WitDataValue{Node::map({{sv("k"), 0}}), Nodes{Node::list({})}}, "{k: []}"},
      {list_tree({7}, {}), "<malformed value tree: The value tree refers to node 7 but holds only 0 nodes>"},
  };
  for (const auto& [tree, text] : cases) EXPECT_EQ(fmt_data_value(tree), text);
}

}  // namespace
}  // namespace tamso::plugin_manager::wit
