#pragma once
// The script engine: one embedded Lua 5.4 state for a whole program run, which runs test scripts,
// registers their event handlers on the event bus and calls their exported functions.
//
// A script returns a table; its field event_handlers maps event name patterns to
// function(event, data), and its field exported_functions maps names to function(argument),
// callable under the namespace of the script's source name. Scripts get the globals dbg, http
// and current_operation.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "models/data_value.h"
#include "models/event_bus.h"
#include "script_engine/current_operation.h"
#include "script_engine/lua_ref.h"
#include "script_engine/lua_state.h"
#include "script_engine/script_environment.h"
#include "support/error.h"

namespace tamso::script_engine {

struct HostData;

/// How a call of an exported function ended.
struct ExportedCallOutcome {
  /// The function returned; its first result, converted (nil gives Null).
  struct Value {
    models::DataValue value;
  };
  /// The function raised an error; its message without Lua's position prefix.
  struct ScriptError {
    std::string message;
  };
  /// The call could not be made or its result not converted, or a host function failed.
  struct Failure {
    Error error;
  };
  std::variant<Value, ScriptError, Failure> result;
};

/// Owns the Lua state and the references to the scripts' exported functions. Entry points may be
/// called from any thread; they serialise on the state's lock. load_lua_script must not run
/// concurrently with call_exported_function (it replaces the exported-function map).
class ScriptEngine {
 public:
  /// A new engine with a fresh state: every standard library but debug, native modules refused
  /// ("safe mode"), package.path and package.cpath formed from `environment` as standard Lua
  /// does. It does not fail: should the state not come up, init and every later call report why.
  ScriptEngine(std::shared_ptr<models::EventBus> event_bus, std::string version,
               ScriptEnvironment environment = ScriptEnvironment::process());
  ~ScriptEngine();
  ScriptEngine(ScriptEngine&&) noexcept;
  ScriptEngine& operator=(ScriptEngine&&) noexcept;

  /// Installs the globals, then puts the user's LuaRocks directory
  /// (HOME/.luarocks/share/lua/<Lua version>) in front of package.path when it exists. Call once;
  /// on failure the globals set so far stay.
  Result<void> init();

  /// Runs the script at `path` and registers what it returns: its event handlers on the bus under
  /// `source_name`, its exported functions under the namespace `source_name` (replacing those of
  /// an earlier script of that name). The script's directory is put in front of package.path
  /// first, and its result is stored in package.loaded under the file stem.
  Result<void> load_lua_script(std::string_view source_name, const std::filesystem::path& path);

  /// Calls namespace:name with no argument, or with `argument` converted to Lua.
  ExportedCallOutcome call_exported_function(std::string_view namespace_name, std::string_view name,
                                             const std::optional<models::DataValue>& argument);

  /// Sets the operation that current_operation returns to scripts: the running operation's
  /// DataValue form, or nothing between operations.
  void set_current_operation(std::optional<models::DataValue> operation);

  /// The version given at creation (the http User-Agent carries it).
  const std::string& version() const { return version_; }

 private:
  using FunctionMap = std::unordered_map<std::string, LuaRef>;

  Result<void> usable() const;
  Result<void> add_luarocks_path();
  Result<void> register_event_handlers(std::string_view source_name, int table);
  Result<FunctionMap> collect_exported_functions(int table);

  std::string version_;
  std::shared_ptr<models::EventBus> event_bus_;
  ScriptEnvironment environment_;
  std::shared_ptr<CurrentOperation> current_operation_;
  HostData* host_ = nullptr;  // owned by lua_, which keeps it until the state is closed
  std::shared_ptr<LuaState> lua_;
  std::optional<Error> startup_error_;
  std::unordered_map<std::string, FunctionMap> exported_functions_;
};

}  // namespace tamso::script_engine
