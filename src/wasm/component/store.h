#pragma once
// The per-plug-in store: the engine it runs on, the host's own data for host functions, and the guard
// against re-entering a component that is already running an export.

#include <any>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "support/error.h"
#include "wasm/component/resource_table.h"
#include "wasm/component/value.h"
#include "wasm/engine/engine.h"

namespace tamso::wasm::component {

class Store;

/// What a host function receives besides its arguments. Valid only during the call.
struct CallContext {
  Store& store;
};

/// A host function: typed arguments in; the result (none or one value, as the function type says) out.
/// An error traps the calling guest and reaches the host caller of the export unchanged.
using HostFunc = std::function<Result<std::vector<Value>>(CallContext& context, std::span<const Value> args)>;

/// Called when the guest drops its owning handle of a host resource, with the resource's representation.
/// Without one, the object at that representation is removed from the store's resource table.
using ResourceDrop = std::function<void(Store& store, uint32_t rep)>;

/// Everything one plug-in's instances share. Not thread-safe: one call at a time.
class Store {
 public:
  /// `data` is the host's own state, reachable from host functions through CallContext.
  explicit Store(std::shared_ptr<engine::Engine> engine, std::any data = {})
      : engine_(std::move(engine)), data_(std::move(data)) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  engine::Engine& engine() const { return *engine_; }
  const std::shared_ptr<engine::Engine>& shared_engine() const { return engine_; }
  /// The host's data given at construction.
  std::any& data() { return data_; }
  /// The host's objects behind its resources' handles.
  ResourceTable& resources() { return resources_; }

 private:
  std::shared_ptr<engine::Engine> engine_;
  std::any data_;
  ResourceTable resources_;
};

}  // namespace tamso::wasm::component
