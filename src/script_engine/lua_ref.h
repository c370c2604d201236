#pragma once
// A reference from C++ to one value inside a Lua state (an event handler, an exported function).

#include <memory>

#include "script_engine/lua_state.h"
#include "support/error.h"

namespace tamso::script_engine {

/// Keeps one Lua value alive in the state's registry and lets C++ push it again. Holds the state
/// weakly: the reference never keeps a state alive, and is released with the state when that goes
/// first. Move-only.
class LuaRef {
 public:
  /// References the value at `index` of `state`'s stack; the caller holds the state's lock.
  static Result<LuaRef> create(const std::shared_ptr<LuaState>& state, int index);

  LuaRef(LuaRef&& other) noexcept;
  LuaRef& operator=(LuaRef&& other) noexcept;
  LuaRef(const LuaRef&) = delete;
  LuaRef& operator=(const LuaRef&) = delete;
  ~LuaRef();

  /// The state, when it still exists.
  std::shared_ptr<LuaState> state() const { return state_.lock(); }
  /// Pushes the value on `state` (which must be this reference's state, locked).
  void push(lua_State* state) const;

 private:
  LuaRef(std::weak_ptr<LuaState> state, int ref) : state_(std::move(state)), ref_(ref) {}
  void release();

  std::weak_ptr<LuaState> state_;
  int ref_;
};

}  // namespace tamso::script_engine
