/*
 * Pins one Lua value in the registry under an integer slot and frees the slot when the owning
 * object goes. LUA_NOREF marks an object that holds no slot; moving sets it on the source, so no
 * slot is freed twice.
 */
#include "script_engine/lua_ref.h"

#include <lua.hpp>

#include "support/try.h"

namespace tamso::script_engine {

Result<LuaRef> LuaRef::create(const std::shared_ptr<LuaState>& state, int index) {
  lua_State* L = state->get();
  int ref = LUA_NOREF;
  lua_pushvalue(L, index);
  TRY(protected_call(L, 1, 0, [&ref](lua_State* inner) {
    ref = luaL_ref(inner, LUA_REGISTRYINDEX);
    return 0;
  }));
  return LuaRef(state, ref);
}

LuaRef::LuaRef(LuaRef&& other) noexcept : state_(std::move(other.state_)), ref_(other.ref_) { other.ref_ = LUA_NOREF; }

LuaRef& LuaRef::operator=(LuaRef&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    ref_ = other.ref_;
    other.ref_ = LUA_NOREF;
  }
  return *this;
}

LuaRef::~LuaRef() { release(); }

void LuaRef::release() {
  if (ref_ == LUA_NOREF) return;
  // When the state is gone, its registry went with it and there is nothing to free.
  if (std::shared_ptr<LuaState> state = state_.lock()) {
    std::lock_guard lock(state->mutex());
    luaL_unref(state->get(), LUA_REGISTRYINDEX, ref_);
  }
  ref_ = LUA_NOREF;
}

void LuaRef::push(lua_State* state) const { lua_rawgeti(state, LUA_REGISTRYINDEX, ref_); }

}  // namespace tamso::script_engine
