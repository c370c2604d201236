/*
 * Renders Lua values as text for people to read. debug_value() describes a single value and never
 * looks inside a table, so it cannot fail on nesting. Renderer goes further: value() and table()
 * call each other to print keys and entries at growing indentation, and pass everything except
 * tables and functions to debug_value().
 */
#include "script_engine/dbg.h"

#include <lua.hpp>

#include <algorithm>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "models/data_value.h"
#include "script_engine/lua_state.h"
#include "support/text.h"
#include "support/try.h"
#include "support/utf8.h"

namespace tamso::script_engine {

namespace {

std::string string_debug(lua_State* state, int index) {
  std::size_t length = 0;
  const char* data = lua_tolstring(state, index, &length);
  const std::string_view text(data, length);
  std::string out = "String(";
  if (utf8::is_valid(text)) {
    text::append_quoted(out, text);
  } else {
    std::vector<unsigned> bytes(text.begin(), text.end());
    // Where char is signed, byte FF widens to 4294967295; the mask brings it back to 255. The
    // string of bytes FF 61 gives String([255, 97]).
    for (unsigned& byte : bytes) byte &= 0xff;
    fmt::format_to(std::back_inserter(out), "[{}]", fmt::join(bytes, ", "));
  }
  out += ')';
  return out;
}

// Lua's own word for a function: "Lua", "C" or "main" (a chunk). Reading the "S" information
// allocates nothing, so it cannot raise.
std::string function_kind(lua_State* state, int index) {
  lua_Debug info{};
  // With ">S" lua_getinfo() pops the function it describes, so a copy is pushed and the stack ends
  // as it began.
  lua_pushvalue(state, index);
  lua_getinfo(state, ">S", &info);
  return info.what != nullptr ? info.what : "Lua";
}

class Renderer {
 public:
  explicit Renderer(lua_State* state) : state_(state) {}

  Result<std::string> value(int index, std::size_t depth) {
    switch (lua_type(state_, index)) {
      case LUA_TTABLE: return table(lua_absindex(state_, index), depth);
      case LUA_TFUNCTION: return fmt::format("Function(unknown, {})", function_kind(state_, index));
      default: return debug_value(state_, index);
    }
  }

  Result<std::string> table(int index, std::size_t depth) {
    const void* identity = lua_topointer(state_, index);
    // A cycle becomes a piece of text, so a table that refers to itself can still be printed;
    // excessive depth is an error. Only tables on the current path count, so a shared table is
    // printed each time.
    if (std::find(ancestors_.begin(), ancestors_.end(), identity) != ancestors_.end()) return "Table(<cycle>)";
    if (ancestors_.size() >= models::kMaxDataDepth) {
      return fail("Lua table is nested deeper than {} levels", models::kMaxDataDepth);
    }
    if (!lua_checkstack(state_, 3)) return fail("Lua stack overflow");
    ancestors_.push_back(identity);
    StackGuard guard(state_);
    const std::string indent(2 * depth, ' ');
    std::vector<std::string> lines;
    lua_pushnil(state_);
    while (lua_next(state_, index) != 0) {
      // Keys are rendered like values, so a table used as a key is expanded too. The key is not
      // altered, which lua_next() depends on.
      std::string key = TRY(value(-2, depth + 1));
      std::string entry = TRY(value(-1, depth + 1));
      lines.push_back(fmt::format("  {}{} => {}", indent, key, entry));
      lua_pop(state_, 1);
    }
    ancestors_.pop_back();
    // Entries sit two spaces deeper than the closing parenthesis. At depth 1 the parenthesis has 2
    // spaces before it and the entries have 4.
    return fmt::format("Table(\n{}\n{})", fmt::join(lines, ",\n"), indent);
  }

 private:
  lua_State* state_;
  std::vector<const void*> ancestors_;
};

}  // namespace

Result<std::string> format_value(lua_State* state, int index, std::size_t depth) {
  return Renderer(state).value(index, depth);
}

// Goes straight to table(), so the value at index must be a table; format_value() takes any type.
Result<std::string> dbg_format(lua_State* state, int index, std::size_t depth) {
  return Renderer(state).table(lua_absindex(state, index), depth);
}

std::string debug_value(lua_State* state, int index) {
  switch (lua_type(state, index)) {
    case LUA_TNIL: return "Nil";
    case LUA_TBOOLEAN: return lua_toboolean(state, index) ? "Boolean(true)" : "Boolean(false)";
    case LUA_TNUMBER:
      if (lua_isinteger(state, index)) return fmt::format("Integer({})", lua_tointeger(state, index));
      return fmt::format("Number({})", models::format_double(lua_tonumber(state, index)));
    case LUA_TSTRING: return string_debug(state, index);
    case LUA_TTABLE: return fmt::format("Table({})", lua_topointer(state, index));
    case LUA_TFUNCTION: return fmt::format("Function({})", lua_topointer(state, index));
    case LUA_TTHREAD: return fmt::format("Thread({})", lua_topointer(state, index));
    case LUA_TUSERDATA: return fmt::format("UserData({})", lua_topointer(state, index));
    case LUA_TLIGHTUSERDATA: return fmt::format("LightUserData({})", lua_topointer(state, index));
    default: return "Unknown";
  }
}

}  // namespace tamso::script_engine
