#pragma once
// The globals that the engine gives every script: dbg, http and current_operation.

#include <memory>
#include <string>

#include "script_engine/current_operation.h"
#include "support/error.h"
#include "web/http_client.h"

struct lua_State;

namespace tamso::script_engine {

/// What the globals reach from inside the state; kept alive by the LuaState until it is closed.
struct HostData {
  std::string version;  ///< the program's version, for the http User-Agent
  std::shared_ptr<CurrentOperation> current_operation;
  /// The connections the http global keeps between requests; made on its first request.
  std::shared_ptr<web::ConnectionCache> connections;
};

/// Sets dbg, http and current_operation in the global table, in that order. `host` must outlive
/// the state.
Result<void> install_globals(lua_State* state, HostData* host);

}  // namespace tamso::script_engine
