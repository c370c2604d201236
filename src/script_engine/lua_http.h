#pragma once
// The body of the http global: one blocking HTTP request described by a Lua table, answered
// with a response table.

#include <memory>
#include <string_view>

#include "support/error.h"
#include "web/http_client.h"

struct lua_State;

namespace tamso::script_engine {

/// Sends the request that the table at `request` describes (fields url, query, method, headers,
/// body, all optional) with a client whose User-Agent is "Brenk/v<version>", waits for the
/// whole response and pushes the table {status, headers, body}. The client keeps its connections in
/// `connections` (made here when null), so that the requests of one script reuse them. Every HTTP status gives a
/// table; failures that stop the request come back as errors (the caller raises them in the
/// script) and push nothing. Never raises a Lua error. Request dumps in the log redact
/// credential headers and URL user info.
Result<void> lua_http(lua_State* state, int request, std::string_view version,
                      std::shared_ptr<web::ConnectionCache>& connections);

}  // namespace tamso::script_engine
