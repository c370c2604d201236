#include "script_engine/globals.h"

#include <lua.hpp>
#include <nlohmann/json.hpp>

#include <exception>

#include "script_engine/conversions.h"
#include "script_engine/dbg.h"
#include "script_engine/host_error.h"
#include "script_engine/lua_http.h"
#include "script_engine/lua_state.h"

namespace tamso::script_engine {

namespace {

// Each global is a thin C entry around a body. The body does the C++ work, never raises and
// leaves one value on the stack: the result, or an error message when it answers false. Only after
// it has returned, with every C++ object gone, does the entry raise that message.

bool dbg_body(lua_State* state) noexcept {
  try {
    Result<std::string> text = format_value(state, 1, 0);
    if (!text) {
      push_text(state, text.error().full());
      return false;
    }
    return push_text(state, *text);
  } catch (const std::exception& error) {
    push_text(state, error.what());
    return false;
  }
}

int dbg_entry(lua_State* state) {
  lua_settop(state, 1);  // no argument counts as nil
  if (!dbg_body(state)) return raise_host_error(state);
  return 1;
}

bool http_body(lua_State* state) noexcept {
  auto* host = static_cast<HostData*>(lua_touserdata(state, lua_upvalueindex(1)));
  try {
    Result<void> response = lua_http(state, 1, host->version, host->connections);
    if (response) return true;
    push_text(state, response.error().full());
    return false;
  } catch (const std::exception& error) {
    push_text(state, error.what());
    return false;
  }
}

int http_entry(lua_State* state) {
  luaL_checktype(state, 1, LUA_TTABLE);  // Lua's own argument error, raised before any C++ object exists
  lua_settop(state, 1);
  if (!http_body(state)) return raise_host_error(state);
  return 1;
}

bool current_operation_body(lua_State* state) noexcept {
  const auto* host = static_cast<const HostData*>(lua_touserdata(state, lua_upvalueindex(1)));
  try {
    std::optional<models::DataValue> operation = host->current_operation->get();
    if (!operation) {
      lua_pushnil(state);
      return true;
    }
    Result<void> pushed = json_to_lua(state, operation->to_json());
    if (pushed) return true;
    push_text(state, "Failed to convert the current operation: " + pushed.error().full());
    return false;
  } catch (const std::exception& error) {
    push_text(state, error.what());
    return false;
  }
}

int current_operation_entry(lua_State* state) {
  if (!current_operation_body(state)) return raise_host_error(state);
  return 1;
}

}  // namespace

Result<void> install_globals(lua_State* state, HostData* host) {
  return protected_call(state, 0, 0, [host](lua_State* L) {
    lua_pushcfunction(L, dbg_entry);
    lua_setglobal(L, "dbg");
    lua_pushlightuserdata(L, host);
    lua_pushcclosure(L, http_entry, 1);
    lua_setglobal(L, "http");
    lua_pushlightuserdata(L, host);
    lua_pushcclosure(L, current_operation_entry, 1);
    lua_setglobal(L, "current_operation");
    return 0;
  });
}

}  // namespace tamso::script_engine
