#include "yaml/reader.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <limits>
#include <string>

namespace tamso::yaml {
namespace {

std::vector<Node> read_ok(std::string_view text) {
  auto documents = read_documents(text);
  EXPECT_TRUE(documents.has_value()) << (documents ? "" : documents.error().to_error().full());
  return documents ? std::move(*documents) : std::vector<Node>{};
}

Node read_one(std::string_view text) {
  auto documents = read_ok(text);
  EXPECT_EQ(documents.size(), 1u);
  return documents.empty() ? Node() : std::move(documents.front());
}

const Node& value_of(const Node& mapping, std::string_view key) {
  const MappingEntry* entry = mapping.if_mapping()->find(key);
  EXPECT_NE(entry, nullptr) << key;
  static const Node missing;
  return entry == nullptr ? missing : entry->value;
}

// (start index, end index) of a node's span.
std::pair<std::size_t, std::size_t> offsets(const Node& node) { return {node.span().start.index, node.span().end.index}; }

TEST(PlainScalarTyping, FollowsTheCoreSchemaAsTestCasesUseIt) {
  using S = Scalar;
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    Scalar expected;
  } cases[] = {
      {"", S{}}, {"~", S{}}, {"null", S{}}, {"NULL", S{}},
      {"Null", S{"Null"}}, {"True", S{"True"}}, {"TRUE", S{"TRUE"}}, {"False", S{"False"}},
      {"true", S{true}}, {"false", S{false}}, {"yes", S{"yes"}}, {"no", S{"no"}}, {"on", S{"on"}},
      {"42", S{std::int64_t{42}}}, {"-7", S{std::int64_t{-7}}}, {"+5", S{std::int64_t{5}}}, {"007", S{std::int64_t{7}}},
      {"0x1F", S{std::int64_t{31}}}, {"0o17", S{std::int64_t{15}}}, {"0X1F", S{"0X1F"}}, {"0o", S{"0o"}}, {"-0x1", S{"-0x1"}},
      {"9223372036854775807", S{std::numeric_limits<std::int64_t>::max()}},
      {"-9223372036854775808", S{std::numeric_limits<std::int64_t>::min()}},
      {"9223372036854775808", S{9223372036854775808.0}},
      {"0xFFFFFFFFFFFFFFFF", S{"0xFFFFFFFFFFFFFFFF"}},
      {"1.5", S{1.5}}, {"2.50", S{2.5}}, {"1e3", S{1000.0}}, {".5", S{0.5}}, {"5.", S{5.0}}, {"+1.5E-1", S{0.15}},
      {".inf", S{inf}}, {"-.Inf", S{-inf}}, {"+.INF", S{inf}}, {"1e400", S{inf}}, {"-1e400", S{-inf}},
      {"0.0000001e-400", S{0.0}}, {"1e-400", S{0.0}},
      {"1_000", S{"1_000"}}, {"0b101", S{"0b101"}}, {"1.5.6", S{"1.5.6"}}, {".", S{"."}}, {"-", S{"-"}},
      {"e5", S{"e5"}}, {"1e", S{"1e"}}, {"inf", S{"inf"}}, {"-.nan", S{"-.nan"}}, {"12:30", S{"12:30"}},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_plain_scalar(c.text), c.expected) << c.text;
  for (std::string_view nan : {".nan", ".NaN", ".NAN"}) {
    const Scalar scalar = resolve_plain_scalar(nan);
    ASSERT_TRUE(std::holds_alternative<double>(scalar)) << nan;
    EXPECT_TRUE(std::isnan(std::get<double>(scalar)));
  }
  EXPECT_TRUE(std::signbit(std::get<double>(resolve_plain_scalar("-0.0"))));
  EXPECT_EQ(resolve_plain_scalar("-0"), Scalar{std::int64_t{0}});
}

TEST(ReadDocuments, QuotedAndBlockScalarsAreStrings) {
  const Node root = read_one("a: '1'\nb: \"true\"\nc: |\n  null\nd: >-\n  5\n");
  for (auto [key, text] : {std::pair{"a", "1"}, {"b", "true"}, {"c", "null\n"}, {"d", "5"}}) {
    EXPECT_EQ(*value_of(root, key).if_value(), Scalar{std::string(text)}) << key;
  }
}

TEST(ReadDocuments, ScalarsAreUnescapedAndUnfolded) {
  struct Case {
    std::string_view text;
    std::string_view value;
  } cases[] = {
      {"v: a b  c # note\n", "a b  c"},
      {"v: a\n  b\n", "a b"},
      {"v: 'it''s'\n", "it's"},
      {"v: 'a\n  b'\n", "a b"},
      {"v: \"a\\tb\\u00e9 \\\"q\\\"\"\n", "a\tb\u00e9 \"q\""},
      {"v: \"a\n\n  b\"\n", "a\nb"},
      {"v: [x y, 'é z']\n", "é z"},
  };
  for (const auto& c : cases) {
    const Node root = read_one(c.text);
    const Node& value = value_of(root, "v");
    const Node& scalar = value.if_sequence() ? value.if_sequence()->back() : value;
    EXPECT_EQ(*scalar.if_value(), Scalar{std::string(c.value)}) << c.text;
  }
}

TEST(ReadDocuments, SpansCountCharactersAndCoverTheWholeNode) {
  // "é" is two bytes but one character.
  const std::string text = "é: 'x y'\nb: |  # note\n  lit\nc:\nd: [1, {k: v}]\ne: !custom &a q\n";
  const Node root = read_one(text);
  const MappingEntry& first = root.if_mapping()->entries().front();
  EXPECT_EQ(offsets(first.key), std::pair(0ul, 1ul));
  EXPECT_EQ(offsets(first.value), std::pair(3ul, 8ul));  // quotes included
  EXPECT_EQ(offsets(value_of(root, "b")), std::pair(12ul, 28ul));  // from the "|" to the end of the content
  const Node& empty = value_of(root, "c");
  EXPECT_EQ(*empty.if_value(), Scalar{});
  EXPECT_EQ(offsets(empty), std::pair(30ul, 30ul));  // right after the colon
  const Node& flow = value_of(root, "d");
  EXPECT_EQ(offsets(flow), std::pair(34ul, 45ul));
  EXPECT_EQ(offsets(flow.if_sequence()->at(1)), std::pair(38ul, 44ul));
  const Node& tagged = value_of(root, "e");
  ASSERT_EQ(tagged.kind(), NodeKind::Tagged);
  EXPECT_EQ(offsets(tagged), std::pair(49ul, 61ul));
  EXPECT_EQ(offsets(tagged.if_tagged()->inner), std::pair(60ul, 61ul));
  EXPECT_EQ(tagged.span().start.line, 6u);
  EXPECT_EQ(tagged.span().start.column, 4u);
  EXPECT_EQ(offsets(root), std::pair(0ul, 61ul));  // a block mapping ends with its last value
}

TEST(ReadDocuments, TagsRetypeOrWrap) {
  const Node root = read_one(
      "s: !!str 5\ni: !!int 0x10\nf: !!float 3\nbad: !!int five\nlocal: !custom 5\nbinary: !!binary aGk=\n"
      "plain: ! 5\nseqmap: !!map [1]\nseq: !!seq [1]\n");
  EXPECT_EQ(*value_of(root, "s").if_value(), Scalar{"5"});
  EXPECT_EQ(*value_of(root, "i").if_value(), Scalar{std::int64_t{16}});
  EXPECT_EQ(*value_of(root, "f").if_value(), Scalar{3.0});
  EXPECT_EQ(value_of(root, "bad").kind(), NodeKind::BadValue);
  const Tagged* local = value_of(root, "local").if_tagged();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->tag, "!custom");
  EXPECT_EQ(*local->inner.if_value(), Scalar{std::int64_t{5}});
  EXPECT_EQ(value_of(root, "binary").if_tagged()->tag, "tag:yaml.org,2002:binary");
  EXPECT_EQ(*value_of(root, "plain").if_value(), Scalar{"5"});
  EXPECT_EQ(value_of(root, "seqmap").kind(), NodeKind::BadValue);
  EXPECT_EQ(value_of(root, "seq").kind(), NodeKind::Sequence);
}

TEST(ReadDocuments, AliasesAreKeptNotExpanded) {
  const Node root = read_one("a: &x [1, 2]\nb: *x\n");
  const Node& alias = value_of(root, "b");
  ASSERT_EQ(alias.kind(), NodeKind::Alias);
  EXPECT_EQ(*alias.if_alias(), "x");
  EXPECT_EQ(offsets(alias), std::pair(16ul, 18ul));
}

TEST(ReadDocuments, KeyLookupMatchesStringKeysOnly) {
  const Node root = read_one("1: int\n'2': str\n");
  EXPECT_EQ(root.if_mapping()->find("1"), nullptr);
  ASSERT_NE(root.if_mapping()->find("2"), nullptr);
  EXPECT_EQ(root.if_mapping()->size(), 2u);
  // Different kinds with the same text are different keys.
  EXPECT_EQ(read_one("1: a\n'1': b\n").if_mapping()->size(), 2u);
}

TEST(ReadDocuments, KeyLookupInLargeMappingsAndTheirCopies) {
  // Large enough for the mapping to index its keys; an integer key and nested mappings in between.
  std::string text = "7: int\n";
  for (int i = 0; i < 20; ++i) text += fmt::format("k{0}: {{inner: {0}}}\n", i);
  const Node root = read_one(text);
  const Node copy = root;
  for (const Node* node : {&root, &copy}) {
    const Mapping& mapping = *node->if_mapping();
    EXPECT_EQ(mapping.size(), 21u);
    EXPECT_EQ(mapping.find("7"), nullptr);
    EXPECT_EQ(mapping.find("k20"), nullptr);
    for (int i = 0; i < 20; ++i) {
      const MappingEntry* entry = mapping.find(fmt::format("k{}", i));
      ASSERT_NE(entry, nullptr) << i;
      EXPECT_EQ(*entry->value.if_mapping()->find("inner")->value.if_value(), Scalar{std::int64_t{i}});
    }
  }
}

TEST(ReadDocuments, DocumentCounts) {
  EXPECT_TRUE(read_ok("").empty());
  EXPECT_TRUE(read_ok("# only a comment\n").empty());
  const auto marker_only = read_ok("---\n");
  ASSERT_EQ(marker_only.size(), 1u);
  EXPECT_EQ(*marker_only[0].if_value(), Scalar{});
  EXPECT_EQ(read_ok("a: 1\n---\nplain\n").size(), 2u);
}

TEST(ReadDocuments, RefusesBadInputWithAPosition) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"a: 1\nb: 2\na: 3\n", "Duplicate mapping key 'a' at line 3 column 1"},
      {"{[1, 2]: a, [1, 2]: b}", "Duplicate mapping key at line 1 column 13"},
      {"a: 1\nb: {c: 1, d: 2}\nc: 3\nd: 4\ne: 5\nf: 6\ng: 7\nh: 8\ni: 9\nb: 10\n", "Duplicate mapping key 'b' at line 10 column 1"},
      {"{a: 1, b: 2, c: 3, d: 4, e: 5, f: 6, g: 7, h: 8, i: 9, j: {j: 1, j: 2}}", "Duplicate mapping key 'j' at line 1 column 66"},
      {"a: [1, 2\nb: x\n", "flow sequence without a closing bracket at line 3 column 1"},
      {"a: b: c\n", "invalid nested block mapping on the same line at line 1 column 5"},
      {"é: ok\nb: \xff\n", "The text is not valid UTF-8 at line 2 column 4"},
      {"a: \xc3\n", "The text is not valid UTF-8 at line 1 column 4"},
      {std::string("a: x\0y\n", 7), "The text holds a control character, which YAML does not allow at line 1 column 5"},
      {"a: \x0c\n", "The text holds a control character, which YAML does not allow at line 1 column 4"},
      {"a: \xc2\x9b\n", "The text holds a control character, which YAML does not allow at line 1 column 4"},
      // libfyaml used to crash while cleaning up after this error.
      {"? 6'e::g'ee::\t:g es-:33 -z\t\t\t", "cannot use tab for indentation of block entry at line 1 column 14"},
  };
  for (const auto& c : cases) {
    auto documents = read_documents(c.text);
    ASSERT_FALSE(documents.has_value()) << c.text;
    EXPECT_EQ(documents.error().to_error().full(), c.error) << c.text;
  }
}

// A failed parse frees what libfyaml allocated for it, unless the text holds a tab (then libfyaml
// 0.7.12 may have broken its own state, and freeing it would crash).
TEST(ReadDocuments, AFailedParseFreesItsParser) {
  const auto heap_after = [](std::string_view text) {
    for (int i = 0; i < 2000; ++i) EXPECT_FALSE(read_documents(text).has_value());
    return ::mallinfo2().uordblks;
  };
  const std::size_t start = heap_after("a: [1, 2\nb: x\n");  // a first round settles caches
  const std::size_t after = heap_after("a: b: c\n- x\n\"open");
  EXPECT_LT(after, start + 100'000) << "grew by " << after - start << " bytes";
  EXPECT_FALSE(read_documents("? 6'e::g'ee::\t:g es-:33 -z\t\t\t").has_value());
}

TEST(ReadDocuments, NestingDepthIsBounded) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(read_documents(nested(kMaxNestingDepth)).has_value());
  auto too_deep = read_documents(nested(kMaxNestingDepth + 1));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "Collections are nested deeper than 256 levels");
  EXPECT_EQ(too_deep.error().mark.index, kMaxNestingDepth);
  EXPECT_FALSE(read_documents(nested(100000)).has_value());

  std::string block;
  for (std::size_t i = 0; i <= kMaxNestingDepth; ++i) block += std::string(i * 2, ' ') + "k:\n";
  EXPECT_FALSE(read_documents(block).has_value());
}

}  // namespace
}  // namespace tamso::yaml
