/*
 * Carries values between the Lua stack and the DataValue and JSON trees. Reading goes through one
 * template, Walker, which recurses over tables, leaves the target type to a builder and reports
 * failure as a Result. Writing goes through push_data_value() and push_json(), which may raise Lua
 * errors and therefore run inside protected_call(). Both directions stop at kMaxDataDepth levels
 * of tables. Table keys turn into text in lua_key_text().
 */
#include "script_engine/conversions.h"

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "script_engine/dbg.h"
#include "script_engine/lua_state.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::script_engine {

using models::DataValue;
using models::kMaxDataDepth;

namespace {

// Finer than lua_typename(), which says userdata for both kinds of userdata and number for both
// kinds of number.
std::string type_name(lua_State* state, int index) {
  const int type = lua_type(state, index);
  if (type == LUA_TLIGHTUSERDATA) return "lightuserdata";
  if (type == LUA_TNUMBER) return lua_isinteger(state, index) ? "integer" : "number";
  return lua_typename(state, type);
}

// The length comes from Lua, so zero bytes inside the string are kept.
std::string string_at(lua_State* state, int index) {
  std::size_t length = 0;
  const char* data = lua_tolstring(state, index, &length);  // only ever called on strings: no conversion
  return std::string(data, length);
}

// Walks a Lua value into another value tree, refusing cycles and excessive nesting. `Builder`
// supplies the leaves and how a table's pairs are gathered.
template <typename Builder>
class Walker {
 public:
  using Value = typename Builder::Value;

  // Made afresh for each conversion. A failed walk returns without clearing ancestors_, so a
  // Walker must not be used again after an error.
  explicit Walker(lua_State* state) : state_(state) {}

  Result<Value> convert(int index) {
    switch (lua_type(state_, index)) {
      case LUA_TNIL: return Builder::null();
      case LUA_TBOOLEAN: return Builder::boolean(lua_toboolean(state_, index) != 0);
      case LUA_TNUMBER:
        if (lua_isinteger(state_, index)) return Builder::integer(lua_tointeger(state_, index));
        return Builder::real(lua_tonumber(state_, index));
      // Invalid UTF-8 in a string value is repaired, whereas in a table key lua_key_text() makes
      // it an error.
      case LUA_TSTRING: return Builder::string(utf8::lossy(string_at(state_, index)));
      // The index is made absolute because convert_table() pushes onto the stack, which would
      // shift what a relative index such as -1 refers to.
      case LUA_TTABLE: return convert_table(lua_absindex(state_, index));
      default: return fail("Invalid type for DataValue: {}", debug_value(state_, index));
    }
  }

 private:
  // ancestors_ holds the tables open on the path to this one, not every table seen. A table that
  // appears twice side by side is therefore converted twice, and only one that contains itself is
  // refused.
  Result<Value> convert_table(int index) {
    const void* identity = lua_topointer(state_, index);
    if (std::find(ancestors_.begin(), ancestors_.end(), identity) != ancestors_.end()) {
      return fail("Cannot convert {}: the table contains itself", debug_value(state_, index));
    }
    if (ancestors_.size() >= kMaxDataDepth) return fail("Lua table is nested deeper than {} levels", kMaxDataDepth);
    // Each level keeps a key and a value on the stack while it descends, so each reserves its own
    // slots. lua_checkstack() reports failure by its result, whereas luaL_checkstack() would raise
    // an error outside any protected call.
    if (!lua_checkstack(state_, 3)) return fail("Lua stack overflow");
    ancestors_.push_back(identity);
    // Taken before the first push: when a TRY below returns early, the key and value are still on
    // the stack, and only the guard can deal with them.
    StackGuard guard(state_);
    typename Builder::Entries entries;
    lua_pushnil(state_);
    while (lua_next(state_, index) != 0) {
      std::string key = TRY(lua_key_text(state_, -2));
      Value value = TRY(convert(-1));
      Builder::put(entries, std::move(key), std::move(value));
      // Drops the value and leaves the key, which lua_next() needs to find the following pair.
      lua_pop(state_, 1);
    }
    ancestors_.pop_back();
    return Builder::table(std::move(entries));
  }

  lua_State* state_;
  std::vector<const void*> ancestors_;
};

// What Walker needs from a builder: the types Value and Entries, one static function per leaf,
// put() for a pair and table() to finish. A later pair with the same key text replaces the
// earlier.
struct DataValueBuilder {
  using Value = DataValue;
  using Entries = models::DataMap;
  static Value null() { return DataValue::null(); }
  static Value boolean(bool b) { return DataValue::boolean(b); }
  static Value integer(lua_Integer n) { return DataValue::integer(n); }
  static Value real(double d) { return DataValue::real(d); }
  static Value string(std::string s) { return DataValue::string(std::move(s)); }
  static void put(Entries& entries, std::string key, Value value) { entries.insert_or_assign(std::move(key), std::move(value)); }
  static Value table(Entries entries) { return DataValue::map(std::move(entries)); }
};

// Entries is the object type of nlohmann::json, so even an empty Lua table becomes an object. JSON
// has no NaN or infinity, hence the test in real().
struct JsonBuilder {
  using Value = nlohmann::json;
  using Entries = nlohmann::json::object_t;
  static Value null() { return nullptr; }
  static Value boolean(bool b) { return b; }
  static Value integer(lua_Integer n) { return static_cast<std::int64_t>(n); }
  static Value real(double d) { return std::isfinite(d) ? Value(d) : Value(nullptr); }
  static Value string(std::string s) { return Value(std::move(s)); }
  static void put(Entries& entries, std::string key, Value value) { entries.insert_or_assign(std::move(key), std::move(value)); }
  static Value table(Entries entries) { return Value(std::move(entries)); }
};

// The pushers below run inside protected_call and may raise (memory, nesting), so they hold only
// references and iterators, whose destructors are trivial.

// Depth counts containers: the outermost one is at depth 1.
void check_depth(lua_State* state, int depth) {
  // Uses the same limit as Walker, which refuses a table once kMaxDataDepth others are open around
  // it. Neither luaL_error() nor a failing luaL_checkstack() returns here.
  if (static_cast<std::size_t>(depth) > kMaxDataDepth) {
    luaL_error(state, "Value is nested deeper than %d levels", static_cast<int>(kMaxDataDepth));
  }
  luaL_checkstack(state, 4, "value too deeply nested");
}

// Leaves exactly one new value on the stack in each case, which the recursive calls and the stores
// at -3 and -2 depend on.
void push_data_value(lua_State* state, const DataValue& value, int depth) {
  switch (value.kind()) {
    case DataValue::Kind::Null: lua_pushnil(state); return;
    case DataValue::Kind::Map: {
      check_depth(state, depth);
      const models::DataMap& entries = *value.if_map();
      // The size is only a hint. Capping it at 1048576 keeps the conversion to int in range and
      // avoids one huge allocation up front; the table still grows as needed.
      lua_createtable(state, 0, static_cast<int>(std::min<std::size_t>(entries.size(), 1 << 20)));
      for (const auto& [key, entry] : entries) {
        lua_pushlstring(state, key.data(), key.size());
        push_data_value(state, entry, depth + 1);
        // Storing nil in a Lua table stores nothing, so a Null entry is simply absent from the
        // result.
        lua_rawset(state, -3);
      }
      return;
    }
    case DataValue::Kind::List: {
      check_depth(state, depth);
      const models::DataList& items = *value.if_list();
      // The extra hash slot is for key 0, which lies outside the array part of a Lua table.
      lua_createtable(state, static_cast<int>(std::min<std::size_t>(items.size(), 1 << 20)), 1);
      lua_Integer key = 0;
      for (const DataValue& item : items) {
        push_data_value(state, item, depth + 1);
        // With keys from 0, a list of a, Null, b ends up with keys 0 and 2 only.
        lua_rawseti(state, -2, key++);
      }
      return;
    }
    case DataValue::Kind::String: lua_pushlstring(state, value.if_string()->data(), value.if_string()->size()); return;
    case DataValue::Kind::Integer: lua_pushinteger(state, *value.if_integer()); return;
    // The bits are kept and the sign is not: 18446744073709551615 reaches Lua as -1.
    case DataValue::Kind::UInteger: lua_pushinteger(state, static_cast<lua_Integer>(*value.if_uinteger())); return;
    case DataValue::Kind::Double: lua_pushnumber(state, *value.if_double()); return;
    case DataValue::Kind::Boolean: lua_pushboolean(state, *value.if_boolean()); return;
    case DataValue::Kind::Bytes: {
      const std::vector<std::uint8_t>& bytes = value.if_bytes()->data();
      lua_createtable(state, static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
      lua_Integer key = 1;
      for (std::uint8_t byte : bytes) {
        lua_pushinteger(state, byte);
        lua_rawseti(state, -2, key++);
      }
      return;
    }
    case DataValue::Kind::Error: {
      const std::string& message = value.if_error()->message;
      lua_createtable(state, 0, 1);
      lua_pushlstring(state, message.data(), message.size());
      lua_setfield(state, -2, "error");
      return;
    }
  }
}

// The JSON counterpart of push_data_value(), with the same rules: one value pushed, arrays keyed
// from 0, and null members leaving no entry.
void push_json(lua_State* state, const nlohmann::json& value, int depth) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::boolean: lua_pushboolean(state, value.get<bool>()); return;
    case Type::number_integer: lua_pushinteger(state, value.get<std::int64_t>()); return;
    case Type::number_unsigned: lua_pushinteger(state, static_cast<lua_Integer>(value.get<std::uint64_t>())); return;
    case Type::number_float: lua_pushnumber(state, value.get<double>()); return;
    case Type::string: {
      const std::string& text = value.get_ref<const std::string&>();
      lua_pushlstring(state, text.data(), text.size());
      return;
    }
    case Type::array: {
      check_depth(state, depth);
      const auto& items = value.get_ref<const nlohmann::json::array_t&>();
      lua_createtable(state, static_cast<int>(std::min<std::size_t>(items.size(), 1 << 20)), 1);
      lua_Integer key = 0;
      for (const nlohmann::json& item : items) {
        push_json(state, item, depth + 1);
        lua_rawseti(state, -2, key++);
      }
      return;
    }
    case Type::object: {
      check_depth(state, depth);
      const auto& members = value.get_ref<const nlohmann::json::object_t&>();
      lua_createtable(state, 0, static_cast<int>(std::min<std::size_t>(members.size(), 1 << 20)));
      for (const auto& [key, member] : members) {
        lua_pushlstring(state, key.data(), key.size());
        push_json(state, member, depth + 1);
        lua_rawset(state, -3);
      }
      return;
    }
    default: lua_pushnil(state); return;  // null, and the binary and discarded kinds no parser produces
  }
}

}  // namespace

Result<std::string> lua_key_text(lua_State* state, int index) {
  switch (lua_type(state, index)) {
    case LUA_TSTRING: {
      std::string key = string_at(state, index);
      if (!utf8::is_valid(key)) return fail("error converting Lua string to String (invalid UTF-8)");
      return key;
    }
    // A number must not go through string_at(): lua_tolstring() would turn the key into a string
    // in its stack slot and confuse the lua_next() loop in convert_table().
    case LUA_TNUMBER: return number_text(state, index);
    default: return fail("error converting Lua {} to String (expected string or number)", type_name(state, index));
  }
}

Result<DataValue> lua_to_data_value(lua_State* state, int index) {
  return Walker<DataValueBuilder>(state).convert(index);
}

Result<nlohmann::json> lua_to_json(lua_State* state, int index) { return Walker<JsonBuilder>(state).convert(index); }

// Takes no arguments from the stack and leaves one result. The value is captured by reference, so
// nothing with a destructor is at stake if the push raises. Depth starts at 1 for the outermost
// container.
Result<void> data_value_to_lua(lua_State* state, const DataValue& value) {
  return protected_call(state, 0, 1, [&value](lua_State* L) {
    push_data_value(L, value, 1);
    return 1;
  });
}

Result<void> json_to_lua(lua_State* state, const nlohmann::json& value) {
  return protected_call(state, 0, 1, [&value](lua_State* L) {
    push_json(L, value, 1);
    return 1;
  });
}

}  // namespace tamso::script_engine
