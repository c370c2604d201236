#pragma once
// A script's event handler, registered on the event bus.

#include <optional>
#include <string>
#include <string_view>

#include "models/event_bus.h"
#include "script_engine/lua_ref.h"

namespace tamso::script_engine {

/// Calls one Lua handler as handler(event, data) when the bus fires a matching event. Holds the
/// Lua state weakly: once the engine is gone every event is answered with nothing and an ERROR
/// record "Lua VM has been dropped". Failures are logged at ERROR (target script_engine) and
/// answered with nothing; none reaches the bus.
class LuaEventListener final : public models::EventListener {
 public:
  /// `name` is the name of the source whose script registered the handler.
  LuaEventListener(std::string name, LuaRef handler) : name_(std::move(name)), handler_(std::move(handler)) {}

  std::string name() const override { return name_; }

  /// The handler's first result converted to a DataValue; nothing when it returned nil or nothing,
  /// or when anything failed.
  std::optional<models::DataValue> on_event(std::string_view event, const models::DataValue& data) override;

 private:
  std::string name_;
  LuaRef handler_;
};

}  // namespace tamso::script_engine
