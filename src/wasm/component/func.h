#pragma once
// A component function as the host calls it: an export of an instance, or a host function.

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "support/try.h"
#include "wasm/component/types.h"
#include "wasm/component/value.h"

namespace tamso::wasm::component {

/// A callable component function. Held by shared pointer; keeps its instance alive.
class Func {
 public:
  virtual ~Func() = default;
  /// The function's type as the component declares it.
  virtual const FuncTypePtr& type() const = 0;
  /// Calls with typed arguments (as the type says) and answers the result (none or one value).
  /// A guest trap, a host error and a malformed value from the guest are errors. A call into an instance
  /// that is already running an export, or that trapped before, is refused.
  virtual Result<std::vector<Value>> call(std::span<const Value> args) = 0;
  /// For a host function, the name the guest imports it by, as "interface.function" ("logger.log") or
  /// the bare name of a function imported alone; empty for other functions.
  virtual std::string_view import_name() const { return {}; }
  /// The same call with its one result handed to `result`, which may read it straight from the guest.
  virtual Result<void> call(std::span<const Value> args, Lifting& result) {
    auto values = TRY(call(args));
    if (values.size() != 1) return fail("The function answered {} values instead of one", values.size());
    return result.take(std::move(values[0]));
  }
};
using FuncPtr = std::shared_ptr<Func>;

}  // namespace tamso::wasm::component
