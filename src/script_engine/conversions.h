#pragma once
// Conversions between Lua values and DataValue or JSON values.
//
// They are not symmetric: a Lua table always comes back as a Map (or a JSON object), never as a
// List, and Lists and JSON arrays go into Lua with 0-based integer keys. Table keys become text
// by one rule (lua_key_text). Every conversion fails as a whole, never with a partial value, and
// none of them raises a Lua error, so C++ code may call them directly while holding the state's lock.

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "models/data_value.h"
#include "support/error.h"

struct lua_State;

namespace tamso::script_engine {

/// The value at `index` as a DataValue: nil → Null, boolean, integer → Integer, float → Double,
/// string → String (invalid UTF-8 replaced by U+FFFD), table → Map (pairs in traversal order; a
/// later pair whose key gives the same text wins). Functions, threads and userdata fail with
/// "Invalid type for DataValue: {}"; so do tables that contain themselves or nest deeper than
/// models::kMaxDataDepth.
Result<models::DataValue> lua_to_data_value(lua_State* state, int index);

/// Pushes `value` as a new Lua value: Map → table, List → table with keys 0..n-1, UInteger → the
/// integer with the same 64 bits, Bytes → sequence table of byte values at 1..n, Error → table
/// {error = message}. On failure (memory, nesting beyond models::kMaxDataDepth) nothing is pushed.
Result<void> data_value_to_lua(lua_State* state, const models::DataValue& value);

/// Pushes `value` as a new Lua value: arrays → tables with keys 0..n-1, objects → tables,
/// integers above 2^63-1 → the integer with the same 64 bits. On failure nothing is pushed.
Result<void> json_to_lua(lua_State* state, const nlohmann::json& value);

/// The value at `index` as JSON: like lua_to_data_value, but a table is always an object and
/// NaN and the infinities become null.
Result<nlohmann::json> lua_to_json(lua_State* state, int index);

/// The text of a table key: a string as it is (it must be valid UTF-8), a number in Lua's string
/// form; any other key fails with "error converting Lua <type> to String (expected string or number)".
Result<std::string> lua_key_text(lua_State* state, int index);

}  // namespace tamso::script_engine
