/*
 * Checks the conversions between Lua values and the two value types, DataValue and JSON, in both
 * directions. Lua expressions are evaluated onto the stack, converted and compared; in the other
 * direction a converted value is left on the stack and tested by a Lua condition that calls it v.
 * The tables also fix where a round trip changes the value, and the limits on cycles and nesting.
 */
#include "script_engine/conversions.h"

#include <nlohmann/json.hpp>

#include "script_engine/lua_fixture.h"

namespace tamso::script_engine {
namespace {

using models::DataList;
using models::DataMap;
using models::DataValue;
using V = DataValue;
using Json = nlohmann::json;

class Conversions : public testing::LuaFixture {
 protected:
  // Converts the value that push() left on top, then pops it. The single pop relies on the
  // conversion leaving the stack as it found it, on failure too.
  Result<DataValue> to_data_value(const std::string& expression) {
    push(expression);
    Result<DataValue> value = lua_to_data_value(L, -1);
    lua_pop(L, 1);
    return value;
  }
  Result<Json> to_json(const std::string& expression) {
    push(expression);
    Result<Json> value = lua_to_json(L, -1);
    lua_pop(L, 1);
    return value;
  }
  // Success gives "converted", which matches none of the expected messages, so an unexpected
  // success fails the comparison.
  std::string error_of(Result<DataValue> result) { return result ? "converted" : result.error().full(); }
};

// Tables become maps with text keys even when they are sequences, so {10, 20, 30} has the keys
// "1", "2" and "3". 2^53 is expected as a real because Lua's power operator gives a float. The
// byte 255 is not valid UTF-8 and turns into U+FFFD, the bytes EF BF BD.
TEST_F(Conversions, LuaValuesBecomeDataValues) {
  struct Case {
    std::string expression;
    DataValue expected;
  } cases[] = {
      {"nil", V::null()},
      {"true", V::boolean(true)},
      {"-7", V::integer(-7)},
      {"1.5", V::real(1.5)},
      {"2^53", V::real(9007199254740992.0)},
      {"'text'", V::string("text")},
      {"'a\\255b'", V::string("a\xEF\xBF\xBD" "b")},
      {"{10, 20, 30}", V::map({{"1", V::integer(10)}, {"2", V::integer(20)}, {"3", V::integer(30)}})},
      {"{}", V::map()},
      {"{[1.5] = 'a', [2.0] = 'b', [1e20] = 'c'}",
       V::map({{"1.5", V::string("a")}, {"2", V::string("b")}, {"1e+20", V::string("c")}})},  // Lua stores 2.0 as 2
      {"{name = 'x', inner = {list = {true}}}",
       V::map({{"name", V::string("x")}, {"inner", V::map({{"list", V::map({{"1", V::boolean(true)}})}})}})},
  };
  for (const auto& c : cases) {
    Result<DataValue> value = to_data_value(c.expression);
    ASSERT_TRUE(value) << c.expression << ": " << value.error().full();
    EXPECT_EQ(*value, c.expected) << c.expression << " gave " << value->to_debug_string();
  }
}

// Lua holds 1 and '1' as two keys, but both become the text "1". Lua does not define the order of
// traversal, so either value may be the one kept.
TEST_F(Conversions, KeysThatGiveTheSameTextKeepOneEntry) {
  Result<DataValue> value = to_data_value("{[1] = 'a', ['1'] = 'b'}");
  ASSERT_TRUE(value);
  ASSERT_EQ(value->if_map()->size(), 1u);
  EXPECT_TRUE(value->get("1") == V::string("a") || value->get("1") == V::string("b"));
}

// An invalid byte is replaced in a string value but refused in a key. Only the start of a message
// is compared where an address follows, since that differs from run to run.
TEST_F(Conversions, UnconvertibleLuaValuesFailWithTheirKind) {
  struct Case {
    std::string expression;
    std::string message_start;
  } cases[] = {
      {"{[true] = 1}", "error converting Lua boolean to String (expected string or number)"},
      {"{[{}] = 1}", "error converting Lua table to String (expected string or number)"},
      {"{['\\255'] = 1}", "error converting Lua string to String (invalid UTF-8)"},
      {"{f = print}", "Invalid type for DataValue: Function(0x"},
      {"coroutine.create(print)", "Invalid type for DataValue: Thread(0x"},
      {"io.stdout", "Invalid type for DataValue: UserData(0x"},
      {"(function() local t = {}; t.self = t; return t end)()", "Cannot convert Table(0x"},
      {"(function() local t = {}; t.a = {b = {t}}; return t end)()", "Cannot convert Table(0x"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(error_of(to_data_value(c.expression)).starts_with(c.message_start)) << c.expression;
    Result<Json> json = to_json(c.expression);
    ASSERT_FALSE(json) << c.expression;
    EXPECT_TRUE(json.error().full().starts_with(c.message_start)) << json.error().full();
  }
  EXPECT_TRUE(error_of(to_data_value("(function() local t = {}; t.self = t; return t end)()"))
                  .ends_with(": the table contains itself"));
}

// The same table is reached twice, but never from inside itself. Tracking every table seen, rather
// than those still open, would fail here.
TEST_F(Conversions, SharedTablesAreNotCycles) {
  Result<DataValue> value = to_data_value("(function() local s = {1}; return {a = s, b = s} end)()");
  ASSERT_TRUE(value) << value.error().full();
  EXPECT_EQ(value->get("a"), value->get("b"));
}

TEST_F(Conversions, NestingIsLimited) {
  // nest(n) builds n levels: the first {} is one and the loop from 2 to n adds n - 1. So 256 is
  // the deepest accepted table and 257 the first refused.
  const std::string nest = "(function(n) local t = {}; for i = 2, n do t = {t} end; return t end)";
  EXPECT_TRUE(to_data_value(nest + "(256)"));
  EXPECT_EQ(error_of(to_data_value(nest + "(257)")), "Lua table is nested deeper than 256 levels");
  EXPECT_FALSE(to_json(nest + "(257)"));
}

// JSON has no NaN or infinity, so 0/0, 1/0 and -1/0 all become null.
TEST_F(Conversions, LuaValuesBecomeJson) {
  struct Case {
    std::string expression;
    Json expected;
  } cases[] = {
      {"nil", nullptr},
      {"{10, 20, 30}", Json::parse(R"({"1":10,"2":20,"3":30})")},
      {"{}", Json::object()},
      {"0/0", nullptr},
      {"1/0", nullptr},
      {"-1/0", nullptr},
      {"{a = 1.5, b = 'x\\255', c = false}", Json::parse(R"({"a":1.5,"b":"x\uFFFD","c":false})")},
  };
  for (const auto& c : cases) {
    Result<Json> value = to_json(c.expression);
    ASSERT_TRUE(value) << c.expression;
    EXPECT_EQ(*value, c.expected) << c.expression << " gave " << value->dump();
  }
}

// Lists start at index 0 but bytes at 1. Lua's # counts from 1, so a list of two has length 1. The
// largest unsigned value, 2^64 - 1, keeps its bits and reads as -1 in Lua's signed integers.
TEST_F(Conversions, DataValuesBecomeLuaValues) {
  struct Case {
    DataValue value;
    std::string condition;
  } cases[] = {
      {V::null(), "v == nil"},
      {V::list({V::string("a"), V::string("b")}), "#v == 1 and v[0] == 'a' and v[1] == 'b'"},
      {V::bytes(models::Bytes({1, 2, 3})), "#v == 3 and v[1] == 1 and v[3] == 3 and v[0] == nil"},
      {V::uinteger(18446744073709551615ull), "math.type(v) == 'integer' and v == -1"},
      {V::integer(5), "math.type(v) == 'integer' and v == 5"},
      {V::real(2.0), "math.type(v) == 'float' and v == 2"},
      {V::error("broken"), "v.error == 'broken' and next(v, 'error') == nil"},
      {V::map({{"k", V::map({{"n", V::boolean(false)}})}}), "v.k.n == false"},
      {V::string(std::string("a\0b", 3)), "v == 'a\\0b'"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(data_value_to_lua(L, c.value));
    EXPECT_TRUE(holds(c.condition)) << c.value.to_debug_string();
    // Null must push a nil as well, or this pop would remove something else.
    lua_pop(L, 1);
  }
}

// The way back is not symmetric: the list becomes a table with the keys 0 and 1, and a table comes
// back as a map.
TEST_F(Conversions, ListsComeBackAsMapsWithZeroBasedKeys) {
  ASSERT_TRUE(data_value_to_lua(L, V::list({V::string("a"), V::string("b")})));
  Result<DataValue> back = lua_to_data_value(L, -1);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, V::map({{"0", V::string("a")}, {"1", V::string("b")}}));
}

TEST_F(Conversions, OverlyNestedDataValuesPushNothing) {
  DataValue deep = V::list();
  // The empty list is one level and the loop wraps it 256 times, giving 257, one past the limit.
  for (int i = 1; i < 257; ++i) deep = V::list({deep});
  const int top = lua_gettop(L);
  Result<void> pushed = data_value_to_lua(L, deep);
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().full(), "Value is nested deeper than 256 levels");
  // After a failure the stack is at its old height, so the caller has nothing to pop.
  EXPECT_EQ(lua_gettop(L), top);
}

// Integers beyond 64 bits arrive as floats, and 1.0 and 1e2 stay floats although their values are
// whole. A null member reads as nil, just like an absent key.
TEST_F(Conversions, JsonBecomesLuaValues) {
  struct Case {
    std::string json;
    std::string condition;
  } cases[] = {
      {"[1, 2, 3]", "v[0] == 1 and v[2] == 3 and v[3] == nil"},
      {"18446744073709551615", "math.type(v) == 'integer' and v == -1"},
      {"-9223372036854775808", "v == math.mininteger"},
      {"1.0", "math.type(v) == 'float'"},
      {"1e2", "math.type(v) == 'float' and v == 100"},
      {"99999999999999999999", "math.type(v) == 'float'"},
      {R"({"a": [1, 2], "b": null, "c": "x"})", "v.a[0] == 1 and v.a[1] == 2 and v.b == nil and v.c == 'x'"},
      {"null", "v == nil"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(json_to_lua(L, Json::parse(c.json)));
    EXPECT_TRUE(holds(c.condition)) << c.json;
    lua_pop(L, 1);
  }
}

}  // namespace
}  // namespace tamso::script_engine
