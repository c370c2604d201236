#pragma once
// The owner of one Lua state, and the one way C++ code calls into it.
//
// Lua raises errors with longjmp. A longjmp across a C++ frame that holds an object with a
// destructor is undefined behaviour, so C++ code here makes directly only the Lua calls that
// cannot raise (reading values, raw table access, pushing scalars, lua_load, lua_pcall) and runs
// every call that can (allocation, metamethods, Lua code) through protected_call.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/error.h"

struct lua_State;

namespace tamso::script_engine {

/// Owns a lua_State, closed when the owner is destroyed, together with the lock that serialises
/// its use and the host data that its globals point at (released only after the state is closed).
/// Shared by std::shared_ptr; event listeners hold a std::weak_ptr so that they never keep it alive.
class LuaState {
 public:
  /// A new state without any library opened; an error when Lua cannot allocate one.
  static Result<std::shared_ptr<LuaState>> create();
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  /// The raw state; valid while this owner lives. Use it only while holding mutex().
  lua_State* get() const { return state_; }
  /// Taken by every entry point; recursive because host functions run Lua code under it.
  std::recursive_mutex& mutex() { return mutex_; }

  /// Keeps `data` alive until after the state is closed and returns it, so that C functions in
  /// the state can reach it through a light userdata.
  template <typename T>
  T* keep(std::shared_ptr<T> data) {
    T* raw = data.get();
    kept_.push_back(std::move(data));
    return raw;
  }

 private:
  explicit LuaState(lua_State* state) : state_(state) {}
  lua_State* state_;
  std::recursive_mutex mutex_;
  std::vector<std::shared_ptr<void>> kept_;
};

/// Restores the stack top of a state when the scope ends.
class StackGuard {
 public:
  explicit StackGuard(lua_State* state);
  ~StackGuard();
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;

 private:
  lua_State* state_;
  int top_;
};

namespace detail {
using ProtectedBody = int (*)(lua_State*);
Result<void> call_protected(lua_State* state, ProtectedBody trampoline, void* body, int nargs, int nresults);

template <typename F>
int trampoline(lua_State* state);
}  // namespace detail

/// Runs `body(state)` in protected mode, like a lua_CFunction: it receives the `nargs` values on
/// top of the stack, returns how many results it left, and `nresults` of them stay on the
/// caller's stack. On a Lua error the arguments are gone, nothing is pushed, and the error's text
/// comes back. `body` may raise Lua errors, so it must hold no C++ object with a destructor at a
/// call that can raise, and it must not throw.
template <typename F>
Result<void> protected_call(lua_State* state, int nargs, int nresults, F&& body) {
  using Body = std::remove_reference_t<F>;
  return detail::call_protected(state, &detail::trampoline<Body>, const_cast<void*>(static_cast<const void*>(&body)),
                                nargs, nresults);
}

/// Pushes table[field] for the table at `table`, metamethods included; on an error nothing is pushed.
Result<void> push_field(lua_State* state, int table, const char* field);

/// Pushes a copy of `text`. Exactly one value is pushed: the string, or, when Lua runs out of
/// memory, its error object (and the answer is false). Needs one free stack slot.
bool push_text(lua_State* state, std::string_view text) noexcept;

/// The number at `index` in Lua's own string form ("1", "1.5", "2.0", "1e+20", "inf"), computed
/// without converting the value in place (which would allocate, and confuse table traversal).
std::string number_text(lua_State* state, int index);

/// The text of the error object at `index`, without running any metamethod: a string as it is,
/// a number in Lua's form, anything else "(error object is a <type> value)".
std::string error_text(lua_State* state, int index);

namespace detail {
void* body_argument(lua_State* state);

template <typename F>
int trampoline(lua_State* state) {
  return (*static_cast<F*>(body_argument(state)))(state);
}
}  // namespace detail

}  // namespace tamso::script_engine
