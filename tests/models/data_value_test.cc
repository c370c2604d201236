/*
 * Fixes the observable behaviour of DataValue: its plain, diagnostic and redacted texts, its merge
 * rules, equality, accessors and conversion to and from JSON. Values are built through the factory
 * functions, with two small helpers for lists and maps, and compared with ==, which tells number
 * kinds apart. The expected values therefore state the kind as well as the number. One test
 * compares addresses instead, to show that copies of a value share a long text.
 */
#include "models/data_value.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamso::models {
namespace {

using V = DataValue;

V ints(std::initializer_list<std::int64_t> values) {
  DataList items;
  for (auto n : values) items.push_back(V::integer(n));
  return V::list(std::move(items));
}

V map_of(std::initializer_list<std::pair<const std::string, V>> entries) { return V::map(DataMap(entries)); }

// The plain form is meant for output, so strings carry no quotes and Null is empty text, which is
// why the list ends in ", ]". Doubles are written without an exponent and without a trailing ".0",
// but the sign of negative zero is kept. A byte that is not valid UTF-8 becomes the replacement
// character, here EF BF BD for FF.
TEST(DataValueText, Forms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    V value;
    std::string text;
  } cases[] = {
      {V::null(), ""},
      {V::map(), "{}"},
      {V::list(), "[]"},
      {V::list({V::integer(1), V::string("x"), V::null()}), "[1, x, ]"},
      {map_of({{"a", V::list({V::boolean(true), V::real(2.5)})}}), "{a: [true, 2.5]}"},
      {V::real(1.0), "1"},
      {V::real(-0.0), "-0"},
      {V::real(1e21), "1000000000000000000000"},
      {V::real(1e-7), "0.0000001"},
      {V::real(0.1), "0.1"},
      {V::real(nan), "NaN"},
      {V::real(inf), "inf"},
      {V::real(-inf), "-inf"},
      {V::integer(-42), "-42"},
      {V::uinteger(18446744073709551615ull), "18446744073709551615"},
      {V::from_byte_slice(std::string_view("f\xFFo")), "f\xEF\xBF\xBDo"},
      {V::error("boom"), "boom"},
      {V::string("quote\"d"), "quote\"d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.to_string(), c.text);
    EXPECT_EQ(fmt::format("{:>40}", c.value), c.text) << "width must be ignored";
  }
}

// Unlike the plain form, this one names the kind and escapes the content, so Double(2.0) keeps its
// fraction and cannot be mistaken for an integer.
TEST(DataValueText, DiagnosticForm) {
  EXPECT_EQ(V::null().to_debug_string(), "Null");
  EXPECT_EQ(V::string("a\"b").to_debug_string(), "String(\"a\\\"b\")");
  EXPECT_EQ(map_of({{"k", V::integer(1)}}).to_debug_string(), "Map({\"k\": Integer(1)})");
  EXPECT_EQ(V::list({V::real(2.0), V::boolean(false)}).to_debug_string(), "List([Double(2.0), Boolean(false)])");
  // The explicit length of 6 is needed because the text holds a zero byte; without it the view
  // would end after "a".
  EXPECT_EQ(V::from_byte_slice(std::string_view("a\0\t\"\\\xff", 6)).to_debug_string(),
            "Bytes(b\"a\\0\\t\\\"\\\\\\xff\")");
}

// Log records of event data must not carry source credentials.
TEST(DataValueText, RedactedDiagnosticFormHidesCredentialKeys) {
  // The credential keys sit at different depths, one in a nested map and one in a map inside a
  // list, so the redaction has to descend through both. A number under such a key is hidden too,
  // while a Null stays visible: it shows that nothing was set.
  const V value = map_of({{"auth", map_of({{"secret", V::string("s3cr3t")}, {"username", V::string("u")}})},
                          {"list", V::list({map_of({{"api_token", V::integer(7)}})})},
                          {"password", V::null()}});
  const std::string shown = value.to_redacted_debug_string();
  EXPECT_EQ(shown.find("s3cr3t"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"secret\": [redacted]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"api_token\": [redacted]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"username\": String(\"u\")"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\"password\": Null"), std::string::npos) << shown;
}

// Only the outer list is spread into strings. Null counts as one empty string, whereas an empty
// list gives no strings at all, so callers can tell the two apart by size.
TEST(DataValue, StringList) {
  EXPECT_EQ(V::null().to_string_list(), std::vector<std::string>{""});
  EXPECT_EQ(V::string("x").to_string_list(), std::vector<std::string>{"x"});
  EXPECT_EQ(V::list({V::integer(1), ints({2, 3})}).to_string_list(), (std::vector<std::string>{"1", "[2, 3]"}));
  EXPECT_EQ(V::list().to_string_list(), std::vector<std::string>{});
}

// Null is neutral on either side. At the top level other values join into a list, and a list
// operand contributes its elements: {k: 1} + [2, 3] gives [{k: 1}, 2, 3]. Two maps merge key by
// key, and only map values under the same key merge further. For other values under a shared key
// the right side wins, so {a: [1]} + {a: [2]} gives {a: [2]} and not [1, 2].
TEST(DataValue, MergeRules) {
  const V k1 = map_of({{"k", V::integer(1)}});
  struct Case {
    V a, b, expected;
  } cases[] = {
      {V::null(), V::integer(5), V::integer(5)},
      {V::integer(5), V::null(), V::integer(5)},
      {V::string("a"), V::string("b"), V::list({V::string("a"), V::string("b")})},
      {ints({1}), ints({2}), ints({1, 2})},
      {ints({1}), k1, V::list({V::integer(1), k1})},
      {k1, ints({2, 3}), V::list({k1, V::integer(2), V::integer(3)})},
      {k1, V::integer(2), V::list({k1, V::integer(2)})},
      {map_of({{"a", V::integer(1)}, {"b", map_of({{"x", V::integer(1)}, {"y", V::integer(2)}})}}),
       map_of({{"b", map_of({{"y", V::integer(3)}, {"z", V::integer(4)}})}, {"c", V::integer(5)}}),
       map_of({{"a", V::integer(1)},
               {"b", map_of({{"x", V::integer(1)}, {"y", V::integer(3)}, {"z", V::integer(4)}})},
               {"c", V::integer(5)}})},
      {map_of({{"a", ints({1})}}), map_of({{"a", ints({2})}}), map_of({{"a", ints({2})}})},
      {map_of({{"a", map_of({{"x", V::integer(1)}})}}), map_of({{"a", V::integer(7)}}), map_of({{"a", V::integer(7)}})},
  };
  for (const auto& c : cases) {
    // Merge must leave both operands as they were, since values can share storage with their
    // copies.
    const V a_before = c.a, b_before = c.b;
    EXPECT_EQ(c.a.merge(c.b), c.expected) << c.a.to_string() << " + " << c.b.to_string();
    EXPECT_EQ(c.a, a_before);
    EXPECT_EQ(c.b, b_before);
  }
}

TEST(DataValue, AccessorsAndEquality) {
  // A key that is present with a Null value gives a filled optional, an absent key an empty one.
  // Callers rely on this to tell the two cases apart.
  const V m = map_of({{"present", V::null()}});
  EXPECT_EQ(m.get("present"), V::null());
  EXPECT_FALSE(m.get("absent").has_value());
  for (const V& other : {ints({1}), V::string("s"), V::null()}) EXPECT_FALSE(other.get("present").has_value());
  EXPECT_FALSE(V::string("ab").as_bytes().has_value());
  EXPECT_EQ(V::from_byte_slice(std::string_view("ab")).as_bytes(), (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_FALSE(ints({}).as_map().has_value());
  for (const V& empty : {V::map(), V::list(), V::string("")}) EXPECT_FALSE(empty.is_null());

  // Equality compares the kind first: Integer 1, UInteger 1 and Double 1.0 are three different
  // values. Doubles then follow the usual floating-point rules, so NaN differs from itself and 0.0
  // equals -0.0.
  EXPECT_NE(V::integer(1), V::uinteger(1));
  EXPECT_NE(V::integer(1), V::real(1.0));
  const V nan = V::real(std::nan(""));
  EXPECT_NE(nan, nan);
  EXPECT_EQ(V::real(0.0), V::real(-0.0));
  // The same 50 entries are inserted in opposite orders, because equality of maps must not depend
  // on the order of insertion or iteration.
  DataMap forward, backward;
  for (int i = 0; i < 50; ++i) forward.emplace(std::to_string(i), V::integer(i));
  for (int i = 49; i >= 0; --i) backward.emplace(std::to_string(i), V::integer(i));
  EXPECT_EQ(V::map(forward), V::map(backward));
}

// A run copies a test case's values into operations, events and results: a long text (a 50 MB
// body) is shared by the copies, not copied with them.
TEST(DataValue, CopiesShareLongTexts) {
  // One mebibyte, far beyond what a string keeps inside its own object.
  const V body = V::string(std::string(1 << 20, 'x'));
  const V copy = map_of({{"body", body}});
  const V again = copy;
  // if_string returns a pointer, so this compares addresses: the text found in the copied map is
  // the very one that body holds.
  EXPECT_EQ(again.find("body")->if_string(), body.if_string());
  EXPECT_EQ(again, copy);
  // A separately allocated text with the same content must still be equal, so equality may not
  // stop at comparing addresses.
  EXPECT_EQ(*again.find("body"), V::string(std::string(1 << 20, 'x')));
  EXPECT_NE(*again.find("body"), V::string(std::string(1 << 20, 'y')));
  const V short_text = V::string("short");
  EXPECT_EQ(*V(short_text).if_string(), "short");
}

// The round trip keeps the number but not always the kind: a non-negative Integer comes back as
// UInteger, so 5 changes kind while -5 does not. Doubles stay Double because 2.0 is written with
// its fraction. Bytes become an array of numbers and an error becomes an object, and object keys
// come out sorted.
TEST(DataValueJson, ToAndFrom) {
  EXPECT_EQ(V::integer(-5).to_json().dump(), "-5");
  EXPECT_EQ(V::from_json(V::integer(-5).to_json()), V::integer(-5));
  EXPECT_EQ(V::from_json(V::integer(5).to_json()), V::uinteger(5));
  EXPECT_EQ(V::real(2.0).to_json().dump(), "2.0");
  EXPECT_EQ(V::from_json(V::real(2.0).to_json()), V::real(2.0));
  EXPECT_EQ(V::error("m").to_json().dump(), R"({"error":"m"})");
  EXPECT_EQ(V::from_byte_slice(std::string_view("\x00\xff", 2)).to_json().dump(), "[0,255]");
  EXPECT_EQ(map_of({{"b", V::integer(1)}, {"a", V::integer(2)}, {"ab", V::integer(3)}}).to_json().dump(),
            R"({"a":2,"ab":3,"b":1})");
  EXPECT_EQ(V::real(std::nan("")).to_json().dump(), "null");
  // Nothing is dumped to text here, so NaN has to turn into Null within the conversions
  // themselves.
  EXPECT_EQ(V::from_json(V::real(std::nan("")).to_json()), V::null());
  EXPECT_EQ(ref_to_data_value({"ns", "n", "p"}).to_json().dump(), R"({"name":"n","namespace":"ns","plugin":"p"})");
}

TEST(DataValueJson, ParsesNumberKindsAndRefusesDeepNesting) {
  // The first number is the largest 64-bit unsigned value and stays exact. The last is one more,
  // fits no integer kind and falls back to Double.
  auto parsed = parse_json(R"({"u": 18446744073709551615, "i": -3, "d": 1.5, "big": 18446744073709551616})");
  ASSERT_TRUE(parsed.has_value()) << parsed.error().full();
  EXPECT_EQ(parsed->get("u"), V::uinteger(18446744073709551615ull));
  EXPECT_EQ(parsed->get("i"), V::integer(-3));
  EXPECT_EQ(parsed->get("d"), V::real(1.5));
  EXPECT_EQ(parsed->get("big")->kind(), V::Kind::Double);

  // The brackets are balanced, so the nesting depth is the only reason to refuse this document;
  // 100,000 levels are far above the limit of 256.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto refused = parse_json(deep);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "JSON document is nested deeper than 256 levels");
  EXPECT_EQ(parse_json("{").error().message().rfind("Invalid JSON: ", 0), 0u);
}

}  // namespace
}  // namespace tamso::models
