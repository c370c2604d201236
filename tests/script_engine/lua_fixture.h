#pragma once
// A bare Lua state with the standard libraries, for testing conversions and renderings against
// values built by small inline Lua expressions.

#include <lua.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "script_engine/lua_state.h"

namespace tamso::script_engine::testing {

class LuaFixture : public ::testing::Test {
 protected:
  LuaFixture() : owner_(*LuaState::create()), L(owner_->get()) { luaL_openlibs(L); }

  /// Pushes the value of the Lua expression `expression`.
  void push(const std::string& expression) {
    const std::string chunk = "return " + expression;
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), LUA_OK) << lua_tostring(L, -1);
  }

  /// Stores the value on top of the stack as the global `v` and evaluates `condition` over it.
  bool holds(const std::string& condition) {
    lua_pushvalue(L, -1);
    lua_setglobal(L, "v");
    const std::string chunk = "return " + condition;
    if (luaL_dostring(L, chunk.c_str()) != LUA_OK) {
      ADD_FAILURE() << lua_tostring(L, -1);
      lua_pop(L, 1);
      return false;
    }
    const bool result = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return result;
  }

  std::shared_ptr<LuaState> owner_;
  lua_State* L;
};

}  // namespace tamso::script_engine::testing
