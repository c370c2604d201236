#pragma once
// An instantiated component and the typed lookup of its exports.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "support/error.h"
#include "wasm/component/func.h"
#include "wasm/component/type_match.h"
#include "wasm/component/types.h"

namespace tamso::wasm::component {

/// One exported item of an instance: a function, a nested instance, or a type.
struct Item;
using ItemPtr = std::shared_ptr<const Item>;

/// A component instance. Owns its core instances; lives as long as any holder of it or of its functions.
class Instance {
 public:
  virtual ~Instance() = default;
  /// The instance's exports in order, as the component declares them.
  virtual const std::vector<NamedExtern>& export_types() const = 0;
  /// The function exported as `name` at the top level, or, with `interface` set, the function `name`
  /// of the exported instance `interface` (for example "tamso:plugins/plugin-manifest", "get-manifest").
  /// Errors name what is missing.
  virtual Result<FuncPtr> func(std::string_view interface, std::string_view name) const = 0;
  /// Like func(), and checks that its type equals `expected` structurally.
  virtual Result<FuncPtr> typed_func(std::string_view interface, std::string_view name, const FuncType& expected,
                                     MatchOptions options = {}) const = 0;
};
using InstancePtr = std::shared_ptr<Instance>;

}  // namespace tamso::wasm::component
