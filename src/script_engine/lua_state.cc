/*
 * Owns the Lua state and gives the engine protected ways to work on it. Bodies run under
 * lua_pcall, so a Lua raise becomes a returned error instead of a jump through C++ frames.
 */
#include "script_engine/lua_state.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>

namespace tamso::script_engine {

Result<std::shared_ptr<LuaState>> LuaState::create() {
  lua_State* state = luaL_newstate();
  if (state == nullptr) return fail("Failed to create a Lua state: out of memory");
  return std::shared_ptr<LuaState>(new LuaState(state));
}

LuaState::~LuaState() { lua_close(state_); }

StackGuard::StackGuard(lua_State* state) : state_(state), top_(lua_gettop(state)) {}

// Nothing on the stacks the engine uses is to-be-closed, so lua_settop cannot raise here.
StackGuard::~StackGuard() { lua_settop(state_, top_); }

namespace detail {

// Removing the pointer moves the real arguments down, so a body finds its first one at index 1.
void* body_argument(lua_State* state) {
  void* body = lua_touserdata(state, 1);
  lua_remove(state, 1);
  return body;
}

Result<void> call_protected(lua_State* state, ProtectedBody trampoline, void* body, int nargs, int nresults) {
  // The arguments are popped here too, so the caller finds the same stack height whichever way the
  // call fails.
  if (!lua_checkstack(state, 2)) {
    lua_pop(state, nargs);
    return fail("Lua stack overflow");
  }
  lua_pushcfunction(state, trampoline);  // a light C function: pushing it allocates nothing
  lua_pushlightuserdata(state, body);
  // Moves the function and the body pointer below the arguments: with two arguments, a, b,
  // function, pointer becomes function, pointer, a, b.
  lua_rotate(state, -(nargs + 2), 2);
  if (lua_pcall(state, nargs + 1, nresults, 0) == LUA_OK) return {};
  std::string text = error_text(state, -1);
  lua_pop(state, 1);
  return std::unexpected(Error(std::move(text)));
}

}  // namespace detail

namespace {

int push_text_body(lua_State* state) {
  const auto* text = static_cast<const std::string_view*>(lua_touserdata(state, 1));
  lua_pushlstring(state, text->data(), text->size());
  return 1;
}

}  // namespace

Result<void> push_field(lua_State* state, int table, const char* field) {
  lua_pushvalue(state, table);
  return protected_call(state, 1, 1, [field](lua_State* L) {
    lua_getfield(L, 1, field);
    return 1;
  });
}

// Leaves exactly one value on the stack, the text or Lua's error message. It needs two free slots,
// which it does not check.
bool push_text(lua_State* state, std::string_view text) noexcept {
  lua_pushcfunction(state, push_text_body);
  lua_pushlightuserdata(state, &text);
  return lua_pcall(state, 1, 1, 0) == LUA_OK;
}

std::string number_text(lua_State* state, int index) {
  int is_integer = 0;
  const lua_Integer integer = lua_tointegerx(state, index, &is_integer);
  // lua_tointegerx also accepts the float 3.0; the second test sends that on to the float path.
  if (is_integer && lua_isinteger(state, index)) return std::to_string(integer);
  // Lua writes floats with "%.14g" and marks those that look like integers with ".0".
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, LUA_NUMBER_FMT, lua_tonumber(state, index));
  std::string text(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
  // 3.0 prints as "3" and becomes "3.0", while "0.5", "1e+100" and "inf" contain other characters
  // and stay as they are.
  if (text.find_first_not_of("-0123456789") == std::string::npos) text += ".0";
  return text;
}

// Does not call __tostring, which could raise outside a protected call.
std::string error_text(lua_State* state, int index) {
  switch (lua_type(state, index)) {
    case LUA_TSTRING: {
      std::size_t length = 0;
      const char* data = lua_tolstring(state, index, &length);
      return std::string(data, length);
    }
    case LUA_TNUMBER: return number_text(state, index);
    default: return std::string("(error object is a ") + lua_typename(state, lua_type(state, index)) + " value)";
  }
}

}  // namespace tamso::script_engine
