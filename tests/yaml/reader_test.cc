/*
 * Feeds YAML text to read_documents and single scalars to resolve_plain_scalar, then checks
 * values, spans, limits and error texts. Tests of good input unwrap the result through read_ok or
 * read_one, pick a value with value_of, and reduce nodes to index pairs with offsets or to text
 * with flow. Tests of refused input call read_documents directly, because they need the error. The
 * root node has to stay in a local while its parts are checked, since value_of returns references
 * into it.
 */
#include "yaml/reader.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace tamso::yaml {
namespace {

// A failed read is recorded with its full error text but does not stop the test: the caller gets
// an empty vector and has to cope with it.
std::vector<Node> read_ok(std::string_view text) {
  auto documents = read_documents(text);
  EXPECT_TRUE(documents.has_value()) << (documents ? "" : documents.error().to_error().full());
  return documents ? std::move(*documents) : std::vector<Node>{};
}

// A count other than one is recorded as a failure. With no document a default Node comes back, so
// front() is not called on an empty vector; with several, the first is used.
Node read_one(std::string_view text) {
  auto documents = read_ok(text);
  EXPECT_EQ(documents.size(), 1u);
  return documents.empty() ? Node() : std::move(documents.front());
}

// The node has to be a mapping, because the pointer from if_mapping is used without a check. The
// result refers into that mapping and is valid only as long as it lives.
const Node& value_of(const Node& mapping, std::string_view key) {
  const MappingEntry* entry = mapping.if_mapping()->find(key);
  EXPECT_NE(entry, nullptr) << key;
  // Static, so that the reference returned for a missing key outlives the call.
  static const Node missing;
  return entry == nullptr ? missing : entry->value;
}

// (start index, end index) of a node's span.
std::pair<std::size_t, std::size_t> offsets(const Node& node) { return {node.span().start.index, node.span().end.index}; }

TEST(PlainScalarTyping, FollowsTheCoreSchemaAsTestCasesUseIt) {
  using S = Scalar;
  const double inf = std::numeric_limits<double>::infinity();
  // Scalar{} stands for null. Hex and octal become integers: 0x1F is 16 + 15 = 31 and 0o17 is 8 +
  // 7 = 15. One above the largest int64 turns into a double when written in decimal, but a hex
  // number that is too large stays a string. A double out of range becomes infinity or zero.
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
  // NaN compares unequal even to itself, so these spellings cannot go into the table. The type is
  // asserted first because std::get throws on the wrong alternative.
  for (std::string_view nan : {".nan", ".NaN", ".NAN"}) {
    const Scalar scalar = resolve_plain_scalar(nan);
    ASSERT_TRUE(std::holds_alternative<double>(scalar)) << nan;
    EXPECT_TRUE(std::isnan(std::get<double>(scalar)));
  }
  // -0.0 equals 0.0 under ==, so only the sign bit shows that the sign was kept. Without a dot,
  // "-0" is an integer and has no sign to keep.
  EXPECT_TRUE(std::signbit(std::get<double>(resolve_plain_scalar("-0.0"))));
  EXPECT_EQ(resolve_plain_scalar("-0"), Scalar{std::int64_t{0}});
}

TEST(ReadDocuments, QuotedAndBlockScalarsAreStrings) {
  // Written plain, these four would be an integer, a bool, a null and an integer. The "|" block
  // keeps its final line feed, while the "-" in ">-" strips it.
  const Node root = read_one("a: '1'\nb: \"true\"\nc: |\n  null\nd: >-\n  5\n");
  for (auto [key, text] : {std::pair{"a", "1"}, {"b", "true"}, {"c", "null\n"}, {"d", "5"}}) {
    EXPECT_EQ(*value_of(root, key).if_value(), Scalar{std::string(text)}) << key;
  }
}

TEST(ReadDocuments, ScalarsAreUnescapedAndUnfolded) {
  // A single line break folds to one space, and a break followed by an empty line folds to one
  // line feed. Spaces inside a plain scalar are kept, but those before a comment are dropped with
  // it.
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
    // One row holds a flow sequence. Its last item is compared, which here is the quoted "é z"
    // after a plain item with a space.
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
  // Ends are exclusive: the quotes are at 3 and 7, so the span ends at 8. Counted in bytes, these
  // would be 4 and 9.
  EXPECT_EQ(offsets(first.value), std::pair(3ul, 8ul));  // quotes included
  // Index 28 is the "c" of the next line, so the line feed after "lit" belongs to the block
  // scalar.
  EXPECT_EQ(offsets(value_of(root, "b")), std::pair(12ul, 28ul));  // from the "|" to the end of the content
  const Node& empty = value_of(root, "c");
  // A key without a value still gets a node: null, with a span of zero width.
  EXPECT_EQ(*empty.if_value(), Scalar{});
  EXPECT_EQ(offsets(empty), std::pair(30ul, 30ul));  // right after the colon
  const Node& flow = value_of(root, "d");
  EXPECT_EQ(offsets(flow), std::pair(34ul, 45ul));
  EXPECT_EQ(offsets(flow.if_sequence()->at(1)), std::pair(38ul, 44ul));
  const Node& tagged = value_of(root, "e");
  ASSERT_EQ(tagged.kind(), NodeKind::Tagged);
  // The outer span starts at the "!" and takes in the anchor, while the inner node covers only the
  // "q" at 60.
  EXPECT_EQ(offsets(tagged), std::pair(49ul, 61ul));
  EXPECT_EQ(offsets(tagged.if_tagged()->inner), std::pair(60ul, 61ul));
  // Lines and columns count from 1, unlike the index: "e", ":" and the space take columns 1 to 3,
  // so the tag is at column 4.
  EXPECT_EQ(tagged.span().start.line, 6u);
  EXPECT_EQ(tagged.span().start.column, 4u);
  EXPECT_EQ(offsets(root), std::pair(0ul, 61ul));  // a block mapping ends with its last value
}

TEST(ReadDocuments, TagsRetypeOrWrap) {
  // A core tag whose content fits changes the scalar's type, so 0x10 under !!int is 16. Content
  // that does not fit gives a BadValue node, and the document as a whole is still read.
  const Node root = read_one(
      "s: !!str 5\ni: !!int 0x10\nf: !!float 3\nbad: !!int five\nlocal: !custom 5\nbinary: !!binary aGk=\n"
      "plain: ! 5\nseqmap: !!map [1]\nseq: !!seq [1]\n");
  EXPECT_EQ(*value_of(root, "s").if_value(), Scalar{"5"});
  EXPECT_EQ(*value_of(root, "i").if_value(), Scalar{std::int64_t{16}});
  EXPECT_EQ(*value_of(root, "f").if_value(), Scalar{3.0});
  EXPECT_EQ(value_of(root, "bad").kind(), NodeKind::BadValue);
  // An unknown tag wraps its node, and the inner scalar is typed as if it had no tag.
  const Tagged* local = value_of(root, "local").if_tagged();
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->tag, "!custom");
  EXPECT_EQ(*local->inner.if_value(), Scalar{std::int64_t{5}});
  // The "!!" shorthand is stored expanded to its full tag, whereas "!custom" above stays as
  // written.
  EXPECT_EQ(value_of(root, "binary").if_tagged()->tag, "tag:yaml.org,2002:binary");
  // A lone "!" turns off plain typing, so 5 stays a string.
  EXPECT_EQ(*value_of(root, "plain").if_value(), Scalar{"5"});
  EXPECT_EQ(value_of(root, "seqmap").kind(), NodeKind::BadValue);
  EXPECT_EQ(value_of(root, "seq").kind(), NodeKind::Sequence);
}

// Flow text of a node, for comparing whole trees: {k: v, ...}, [a, ...], strings quoted.
std::string flow(const Node& node) {
  if (const Scalar* scalar = node.if_value()) {
    // Strings get quotes so that the string '1' and the integer 1 print differently. Quotes inside
    // a string are not escaped, which is enough for comparing the texts used here.
    return std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) return "null";
          else if constexpr (std::is_same_v<T, std::string>) return "'" + v + "'";
          else return fmt::format("{}", v);
        },
        *scalar);
  }
  std::vector<std::string> parts;
  if (const auto* items = node.if_sequence()) {
    for (const Node& item : *items) parts.push_back(flow(item));
    return fmt::format("[{}]", fmt::join(parts, ", "));
  }
  if (const Mapping* mapping = node.if_mapping()) {
    for (const MappingEntry& entry : mapping->entries()) parts.push_back(flow(entry.key) + ": " + flow(entry.value));
    // Doubled braces are literal braces in a fmt format string, so the inner {} is the only
    // placeholder.
    return fmt::format("{{{}}}", fmt::join(parts, ", "));
  }
  // A node that is none of the three prints the number of its kind, so a comparison shows the
  // mismatch.
  return fmt::format("<kind {}>", static_cast<int>(node.kind()));
}

TEST(ReadDocuments, AliasesAndMergeKeysAreResolved) {
  // Merged entries take the place of the "<<" key, except those whose key is also written out;
  // these keep their own place and value. So {y: 3, <<: *b, z: 4} with b = {x: 1, y: 2} gives y:
  // 3, x: 1, z: 4. Among merged mappings the earlier one wins.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // flow text of the document
  } cases[] = {
      {"collection alias", "a: &x [1, {b: c}]\nb: *x\n", "{'a': [1, {'b': 'c'}], 'b': [1, {'b': 'c'}]}"},
      {"scalar alias", "a: &s hi\nb: [*s, *s]\n", "{'a': 'hi', 'b': ['hi', 'hi']}"},
      {"a redefined anchor holds its latest node", "- &x 1\n- *x\n- &x 2\n- *x\n", "[1, 1, 2, 2]"},
      {"an alias as a key", "- &k name\n- {*k : 1}\n", "['name', {'name': 1}]"},
      {"anchored tagged value", "a: &t !!str 5\nb: *t\n", "{'a': '5', 'b': '5'}"},
      {"merge, explicit key after it wins", "b: &b {x: 1, y: 2}\nm:\n  <<: *b\n  y: 3\n",
       "{'b': {'x': 1, 'y': 2}, 'm': {'x': 1, 'y': 3}}"},
      {"merge, explicit key before it wins", "b: &b {x: 1, y: 2}\nm: {y: 3, <<: *b, z: 4}\n",
       "{'b': {'x': 1, 'y': 2}, 'm': {'y': 3, 'x': 1, 'z': 4}}"},
      {"merge of a list, earlier mapping wins", "- &a {x: 1}\n- &b {x: 2, z: 2}\n- {<<: [*a, *b], w: 0}\n",
       "[{'x': 1}, {'x': 2, 'z': 2}, {'x': 1, 'z': 2, 'w': 0}]"},
      {"merge of an inline mapping", "{<<: {p: 1}, q: 2}", "{'p': 1, 'q': 2}"},
      {"two merge keys, the first wins", "{<<: {p: 1}, <<: {p: 2, r: 3}}", "{'p': 1, 'r': 3}"},
      {"a merged mapping's own merge", "- &a {<<: {deep: 1}, x: 1}\n- {<<: *a}\n",
       "[{'deep': 1, 'x': 1}, {'deep': 1, 'x': 1}]"},
      {"merged non-string keys", "- &a {1: one, [2]: two}\n- {<<: *a, 1: uno}\n",
       "[{1: 'one', [2]: 'two'}, {[2]: 'two', 1: 'uno'}]"},
      {"a quoted << is a plain key", "{'<<': {p: 1}}", "{'<<': {'p': 1}}"},
      {"<< as a value is a string", "a: <<\n", "{'a': '<<'}"},
      {"anchors without aliases", "a: &x 1\nb: &y [2]\n", "{'a': 1, 'b': [2]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text follows the order of the entries, so a merge that puts a key in the wrong place
    // fails too, even if the values are right.
    EXPECT_EQ(flow(read_one(c.text)), c.expected);
  }
}

TEST(ReadDocuments, ResolvedNodesKeepThePositionsOfTheAnchoredText) {
  const Node root = read_one("a: &x [1, 2]\nb: *x\nc:\n  <<: &m {k: v}\n");
  EXPECT_EQ(offsets(value_of(root, "b")), offsets(value_of(root, "a")));
  // The "2" is at index 10 on the first line, while the alias itself is written at 16: an error
  // about an aliased value points to where the value is written.
  EXPECT_EQ(offsets(value_of(root, "b").if_sequence()->at(1)), std::pair(10ul, 11ul));
  // The merge key is not kept as an entry, so the merged k is the first one.
  const MappingEntry& merged = value_of(root, "c").if_mapping()->entries().at(0);
  EXPECT_EQ(offsets(merged.key), std::pair(32ul, 33ul));
  EXPECT_EQ(offsets(merged.value), std::pair(35ul, 36ul));
  EXPECT_EQ(merged.value.span().start.line, 4u);
}

TEST(ReadDocuments, RefusesBadAliasesAndMergesWithAPosition) {
  // An anchor can be used only once its node is complete, so an alias inside it finds nothing, and
  // a new document starts without anchors. Merge errors point at the value, or right after the
  // colon if there is none. A written key may override a merged one, but not another written one.
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"unknown anchor", "a: 1\nb: *nope\n", "The alias '*nope' refers to no anchor written before it at line 2 column 4"},
      {"alias inside its own anchor", "a: &x [1, *x]\n", "The alias '*x' refers to no anchor written before it at line 1 column 11"},
      {"alias before its anchor", "- *x\n- &x 1\n", "The alias '*x' refers to no anchor written before it at line 1 column 3"},
      {"anchors belong to their document", "a: &x 1\n---\nb: *x\n",
       "The alias '*x' refers to no anchor written before it at line 3 column 4"},
      {"merge of a scalar", "m: {<<: 1}\n", "The merge key '<<' takes a mapping or a list of mappings at line 1 column 9"},
      {"merge of a list holding a scalar", "m:\n  <<: [{a: 1}, 2]\n",
       "The merge key '<<' takes a mapping or a list of mappings at line 2 column 7"},
      {"merge of nothing", "m:\n  <<:\n", "The merge key '<<' takes a mapping or a list of mappings at line 2 column 6"},
      {"explicit keys still unique", "b: &b {x: 1}\nm: {x: 1, <<: *b, x: 2}\n", "Duplicate mapping key 'x' at line 2 column 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto documents = read_documents(c.text);
    ASSERT_FALSE(documents.has_value());
    EXPECT_EQ(documents.error().to_error().full(), c.error);
  }
}

// Nested aliases grow by a factor per level: the reader stops at a fixed size instead of taking
// all memory, at the alias that crosses it; the same shape a level smaller is read.
TEST(ReadDocuments, AliasExpansionIsBounded) {
  // Level i is a list of ten aliases to level i - 1, so the size grows about tenfold per line
  // while the text grows by a fixed amount. The loop starts at 1 because level 0 holds the plain
  // values.
  const auto laughs = [](int levels) {
    std::string text = "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (int i = 1; i < levels; ++i) {
      text += fmt::format("l{0}: &l{0} [", i);
      for (int j = 0; j < 10; ++j) text += fmt::format("{}*l{}", j == 0 ? "" : ", ", i - 1);
      text += "]\n";
    }
    return text;
  };
  EXPECT_TRUE(read_documents(laughs(5)).has_value());
  auto refused = read_documents(laughs(9));
  ASSERT_FALSE(refused.has_value());
  // Line 6 is l5's: its seventh *l4 crosses the limit.
  EXPECT_EQ(refused.error().to_error().full(),
            "The alias '*l4' makes the document expand beyond 1000000 nodes at line 6 column 40");

  // Anchors nested around one large node are copies too.
  std::vector<std::string> ones(20'000, "1");
  std::string big = fmt::format("[{}]", fmt::join(ones, ","));
  // The loop wraps from the inside out, so &a0 is next to the values and &a99 is outermost. In the
  // text, &a99 down to &a50 take six characters each after "a: ", which puts &a49 at column 3 +
  // 300 + 1 = 304.
  for (int i = 0; i < 100; ++i) big = fmt::format("&a{} [{}]", i, big);
  auto multiplied = read_documents("a: " + big + "\nb: *a0\n");
  ASSERT_FALSE(multiplied.has_value());
  // Each anchor copies 20,000 values and more: the fiftieth from the inside crosses the limit.
  EXPECT_EQ(multiplied.error().to_error().full(),
            "The anchor '&a49' makes the document expand beyond 1000000 nodes at line 1 column 304");

  // Aliases cannot nest collections beyond the depth bound either.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Neither part is too deep by itself: 200 levels under the anchor and 60 around the alias. Put
  // together they pass 256, so the depth has to be checked where the alias is resolved. The alias
  // follows "b: " and 60 brackets, hence column 64.
  auto too_deep = read_documents("a: &d " + deep + "\nb: " + std::string(60, '[') + "*d" + std::string(60, ']') + "\n");
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().to_error().full(), "The alias '*d' nests collections deeper than 256 levels at line 2 column 64");
}

TEST(ReadDocuments, KeyLookupMatchesStringKeysOnly) {
  const Node root = read_one("1: int\n'2': str\n");
  // The key 1 is an integer, so a lookup by text does not find it, though it still counts in
  // size().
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
  // The copy gets the same lookups as the original, so an index that is lost or wrong after
  // copying would show here.
  const Node copy = root;
  for (const Node* node : {&root, &copy}) {
    const Mapping& mapping = *node->if_mapping();
    EXPECT_EQ(mapping.size(), 21u);
    EXPECT_EQ(mapping.find("7"), nullptr);
    // k20 is one past the last key, so a miss has to give null in a large mapping too.
    EXPECT_EQ(mapping.find("k20"), nullptr);
    for (int i = 0; i < 20; ++i) {
      const MappingEntry* entry = mapping.find(fmt::format("k{}", i));
      ASSERT_NE(entry, nullptr) << i;
      // The inner number tells which entry was found: k5 has to lead to 5, and not merely to some
      // entry.
      EXPECT_EQ(*entry->value.if_mapping()->find("inner")->value.if_value(), Scalar{std::int64_t{i}});
    }
  }
}

TEST(ReadDocuments, DocumentCounts) {
  EXPECT_TRUE(read_ok("").empty());
  EXPECT_TRUE(read_ok("# only a comment\n").empty());
  // Text without content holds no document, but a "---" alone starts one, whose root is null.
  const auto marker_only = read_ok("---\n");
  ASSERT_EQ(marker_only.size(), 1u);
  EXPECT_EQ(*marker_only[0].if_value(), Scalar{});
  EXPECT_EQ(read_ok("a: 1\n---\nplain\n").size(), 2u);
}

TEST(ReadDocuments, RefusesBadInputWithAPosition) {
  // Keys are compared by content, so two equal lists clash as well; the message then names no key.
  // Repeats are tried both in short mappings and after nine other entries. The text is a
  // std::string because one row holds a zero byte and needs an explicit length of 7; a plain
  // literal would end at that byte.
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
  // Returns the bytes that malloc has in use after 2000 failed reads. So many rounds make a small
  // leak visible: the 100,000 bytes allowed below come to 50 per read.
  const auto heap_after = [](std::string_view text) {
    for (int i = 0; i < 2000; ++i) EXPECT_FALSE(read_documents(text).has_value());
    return ::mallinfo2().uordblks;
  };
  const std::size_t start = heap_after("a: [1, 2\nb: x\n");  // a first round settles caches
  const std::size_t after = heap_after("a: b: c\n- x\n\"open");
  // The difference is unsigned, but it is printed only when after is the larger of the two, so it
  // does not wrap.
  EXPECT_LT(after, start + 100'000) << "grew by " << after - start << " bytes";
  // The text with tabs is only checked to be refused; its memory is not measured.
  EXPECT_FALSE(read_documents("? 6'e::g'ee::\t:g es-:33 -z\t\t\t").has_value());
}

TEST(ReadDocuments, NestingDepthIsBounded) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(read_documents(nested(kMaxNestingDepth)).has_value());
  auto too_deep = read_documents(nested(kMaxNestingDepth + 1));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message, "Collections are nested deeper than 256 levels");
  // The index is that of the first bracket that goes too deep: 256 brackets fill indexes 0 to 255,
  // so the next one is at 256.
  EXPECT_EQ(too_deep.error().mark.index, kMaxNestingDepth);
  EXPECT_FALSE(read_documents(nested(100000)).has_value());

  std::string block;
  // The loop includes kMaxNestingDepth itself, which makes one mapping more than allowed, each
  // indented two spaces further. Block mappings thus count towards the same bound as flow
  // sequences.
  for (std::size_t i = 0; i <= kMaxNestingDepth; ++i) block += std::string(i * 2, ' ') + "k:\n";
  EXPECT_FALSE(read_documents(block).has_value());
}

}  // namespace
}  // namespace tamso::yaml
