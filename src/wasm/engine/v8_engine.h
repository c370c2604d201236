#pragma once
// The V8 backend of the core engine.

#include <memory>
#include <thread>

#include "support/error.h"
#include "wasm/engine/engine.h"

namespace tamso::wasm::engine {

/// The process-wide V8 engine. V8 starts on the first call only, so programs that load no plug-in pay
/// nothing; it then lives until the process ends. Calls may come from any thread, one at a time.
Result<std::shared_ptr<Engine>> v8_engine();

/// Starts V8 on a thread of its own, for a caller that knows a plug-in will load: loading libnode and
/// starting V8 then overlap the caller's other set-up, and v8_engine() waits for the start. Going
/// away waits for the start too, so the process never exits in the middle of it.
class EngineWarmUp {
 public:
  EngineWarmUp();
  ~EngineWarmUp();
  EngineWarmUp(const EngineWarmUp&) = delete;
  EngineWarmUp& operator=(const EngineWarmUp&) = delete;

 private:
  std::thread thread_;
};

}  // namespace tamso::wasm::engine
