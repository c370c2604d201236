#pragma once
// Readable renderings of Lua values: the text that the dbg global returns, and the short debug
// form that error messages quote.

#include <cstddef>
#include <string>

#include "support/error.h"

struct lua_State;

namespace tamso::script_engine {

/// The value at `index` as dbg shows it: a table through dbg_format at `depth`; a function as
/// "Function(unknown, C)" (or Lua, main); anything else in its debug form (debug_value).
/// Fails only for tables nested deeper than models::kMaxDataDepth; a table met again inside
/// itself is shown as "Table(<cycle>)". Never raises a Lua error.
Result<std::string> format_value(lua_State* state, int index, std::size_t depth);

/// The table at `index` as "Table(\n", one line per pair ("  " + two spaces per depth level +
/// key " => " value, both at depth + 1) joined by ",\n", then "\n" + indent + ")".
Result<std::string> dbg_format(lua_State* state, int index, std::size_t depth);

/// The short debug form used in messages: "Nil", "Boolean(true)", "Integer(5)", "Number(1.5)",
/// "String(\"on\")" (escaped; the bytes when not UTF-8), and for reference values their kind and
/// address, such as "Table(0x55d0c8a1e2f0)".
std::string debug_value(lua_State* state, int index);

}  // namespace tamso::script_engine
