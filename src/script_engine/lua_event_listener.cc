/*
 * Hands one bus event to a script's handler and turns the handler's first result into the answer.
 * The weak reference is resolved first, then the state's mutex is taken, and only then is the Lua
 * stack touched. A step that fails logs its reason and returns nothing, and the stack guard drops
 * whatever was pushed by then.
 */
#include "script_engine/lua_event_listener.h"

#include <lua.hpp>

#include "script_engine/conversions.h"
#include "script_engine/host_error.h"
#include "support/logger.h"

namespace tamso::script_engine {

namespace {
constexpr std::string_view kTarget = "script_engine";
}  // namespace

std::optional<models::DataValue> LuaEventListener::on_event(std::string_view event, const models::DataValue& data) {
  const log::Fields fields{{"listener", name_}, {"event", std::string(event)}};
  // Declared before the lock, so the mutex is released before this pointer can let go of the
  // state.
  const std::shared_ptr<LuaState> owner = handler_.state();
  if (!owner) {
    log::write(log::Level::Error, kTarget, fields, "Lua VM has been dropped");
    return std::nullopt;
  }
  std::lock_guard lock(owner->mutex());
  lua_State* L = owner->get();
  StackGuard guard(L);
  // Room for the message handler, the script's function and its two arguments.
  if (!lua_checkstack(L, 4)) {
    log::write(log::Level::Error, kTarget, fields, "Failed to call Lua event handler: Lua stack overflow");
    return std::nullopt;
  }
  lua_pushcfunction(L, plain_message_handler);
  const int handler_index = lua_gettop(L);
  handler_.push(L);
  if (!push_text(L, event)) {
    log::write(log::Level::Error, kTarget, fields, "Failed to call Lua event handler: {}", error_text(L, -1));
    return std::nullopt;
  }
  if (Result<void> pushed = data_value_to_lua(L, data); !pushed) {
    log::write(log::Level::Error, kTarget, fields, "Failed to convert the event data into a Lua value: {}",
               pushed.error().full());
    return std::nullopt;
  }
  if (lua_pcall(L, 2, 1, handler_index) != LUA_OK) {
    log::write(log::Level::Error, kTarget, fields, "Failed to call Lua event handler: {}", error_text(L, -1));
    return std::nullopt;
  }
  Result<models::DataValue> answer = lua_to_data_value(L, -1);
  if (!answer) {
    log::write(log::Level::Error, kTarget, fields, "Failed to convert the event result from a Lua value: {}",
               answer.error().full());
    return std::nullopt;
  }
  // lua_pcall was asked for exactly one result, so a handler that returns nothing also arrives
  // here as nil.
  if (answer->is_null()) return std::nullopt;
  return std::move(*answer);
}

}  // namespace tamso::script_engine
