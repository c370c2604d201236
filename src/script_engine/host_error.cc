#include "script_engine/host_error.h"

#include <lua.hpp>

namespace tamso::script_engine {

namespace {

// Its address is the registry key of the last host error.
const char kLastHostError = 0;

// Replaces the error object at index 1 by its text; C code only, raising is allowed here.
void stringify_error(lua_State* state) {
  if (lua_type(state, 1) == LUA_TSTRING) return;
  if (lua_type(state, 1) == LUA_TNUMBER) {
    lua_tostring(state, 1);
    return;
  }
  if (luaL_callmeta(state, 1, "__tostring") && lua_type(state, -1) == LUA_TSTRING) {
    lua_replace(state, 1);
    return;
  }
  lua_settop(state, 1);
  lua_pushfstring(state, "(error object is a %s value)", luaL_typename(state, 1));
  lua_replace(state, 1);
}

}  // namespace

int raise_host_error(lua_State* state) {
  luaL_where(state, 1);
  lua_insert(state, -2);
  lua_concat(state, 2);
  lua_pushvalue(state, -1);
  lua_rawsetp(state, LUA_REGISTRYINDEX, &kLastHostError);
  return lua_error(state);
}

bool is_host_error(lua_State* state, int index) {
  index = lua_absindex(state, index);
  lua_rawgetp(state, LUA_REGISTRYINDEX, &kLastHostError);
  const bool same = !lua_isnil(state, -1) && lua_rawequal(state, index, -1);
  lua_pop(state, 1);
  return same;
}

int plain_message_handler(lua_State* state) {
  lua_settop(state, 1);
  if (is_host_error(state, 1)) return 1;
  stringify_error(state);
  lua_settop(state, 1);
  return 1;
}

int traceback_message_handler(lua_State* state) {
  lua_settop(state, 1);
  if (is_host_error(state, 1)) return 1;
  stringify_error(state);
  luaL_traceback(state, state, lua_tostring(state, 1), 1);
  return 1;
}

}  // namespace tamso::script_engine
