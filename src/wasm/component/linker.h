#pragma once
// The host side of linking: host interface instances with their functions and resource types, checked
// structurally against a component's imports when it is instantiated.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.h"
#include "wasm/component/component.h"
#include "wasm/component/instance.h"
#include "wasm/component/store.h"
#include "wasm/engine/engine.h"

namespace tamso::wasm::component {

/// A decoded component with its core modules compiled; instantiable many times.
struct CompiledComponent {
  std::shared_ptr<const Component> component;
  std::vector<std::shared_ptr<engine::Module>> modules;  ///< by CoreModuleDef::index
};

/// Decodes `bytes` and compiles every core module in it (nested components included).
Result<CompiledComponent> compile_component(engine::Engine& engine, std::vector<uint8_t> bytes);

/// Host definitions, grouped into interface instances by name ("tamso:plugins/logger",
/// "wasi:io/streams@0.2.6"). The empty instance name stands for the component's top-level imports.
class Linker {
 public:
  /// Adds function `name` to host instance `instance`. Defining a name twice is an error.
  Result<void> define_func(std::string_view instance, std::string_view name, FuncTypePtr type, HostFunc func);
  /// Adds resource type `name` to host instance `instance`. Handles of it passed to the guest hold the
  /// host's representation; `drop` runs when the guest drops an owning handle (when empty, the object is
  /// removed from the store's resource table).
  Result<void> define_resource(std::string_view instance, std::string_view name, ResourceTypePtr resource,
                               ResourceDrop drop = {});

  /// Instantiates `component` in `store`. Every import must be defined here with an equal type; an
  /// interface with a version is also served by a host definition of a semver-compatible version
  /// (0.2.0 and 0.2.12 by 0.2.6). An imported instance that exports only types needs no definition.
  /// Errors name the import and the cause.
  Result<InstancePtr> instantiate(Store& store, const CompiledComponent& component) const;

  struct HostItem {
    FuncTypePtr type;  ///< functions
    HostFunc func;
    ResourceTypePtr resource;  ///< resources
    ResourceDrop drop;
  };
  struct HostInstance {
    std::vector<std::pair<std::string, HostItem>> items;
    const HostItem* find(std::string_view name) const;
  };

  /// The host instance serving an import named `name`, exactly or by a compatible version; null if none.
  const HostInstance* find_instance(std::string_view name) const;

 private:
  std::map<std::string, HostInstance, std::less<>> instances_;
};

/// Whether interface names `a` and `b` ("ns:pkg/iface@1.2.3") name the same interface at semver-compatible
/// versions: equal without versions, or equal up to the version with the same major version (for 0.x, the
/// same minor; for 0.0.x, the same patch).
bool versions_compatible(std::string_view a, std::string_view b);

}  // namespace tamso::wasm::component
