#pragma once
// The V8 backend of the core engine.

#include <memory>

#include "support/error.h"
#include "wasm/engine/engine.h"

namespace tamso::wasm::engine {

/// The process-wide V8 engine. V8 starts on the first call only, so programs that load no plug-in pay
/// nothing; it then lives until the process ends. Calls may come from any thread, one at a time.
Result<std::shared_ptr<Engine>> v8_engine();

}  // namespace tamso::wasm::engine
