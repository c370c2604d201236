#pragma once
// Structural type equality between a component and the host. Compared: record field names, order and
// types; variant case names, order and payloads; enum and flags labels and order; the shapes of list,
// option, result and tuple; resource identity. Not compared: type names, the interface that declares a
// type, parameter names.

#include <functional>
#include <map>

#include "support/error.h"
#include "wasm/component/types.h"

namespace tamso::wasm::component {

/// What each abstract resource of a component stands for once it has been matched with the host.
class ResourceBindings {
 public:
  /// The resource that `resource` stands for: its binding, or itself when it has none.
  ResourceTypePtr resolve(const ResourceTypePtr& resource) const;
  /// Binds the abstract `from` to `to`; binding it again to anything else is an error.
  Result<void> bind(const ResourceTypePtr& from, ResourceTypePtr to);
  /// Keeps every resource for which `fixed` holds from being bound: those of the scope that instantiates a
  /// component are given types, not placeholders to fill in.
  void keep_fixed(std::function<bool(const ResourceType*)> fixed) { fixed_ = std::move(fixed); }
  /// Whether `resource` may be bound.
  bool can_bind(const ResourceType* resource) const { return !fixed_ || !fixed_(resource); }
  /// Whether these bindings serve a component instantiated by another, rather than the host.
  bool between_components() const { return static_cast<bool>(fixed_); }

 private:
  std::map<const ResourceType*, ResourceTypePtr> map_;
  std::function<bool(const ResourceType*)> fixed_;
};

/// How lenient a comparison is.
struct MatchOptions {
  /// The host lends some resources for one call: a host parameter `borrow<R>` then also accepts the
  /// component's `own<R>`, and the other way round. Applies to top-level parameters only.
  bool own_or_borrow_parameters = false;
};

/// Checks that the component's `actual` type equals the host's `expected` type. An unbound abstract
/// resource met on the component side is bound to the host's resource at that place. The error names the
/// first difference, outermost position first ("parameter 2: field 'data': expected list<u8>, found string").
Result<void> match(const ValType& actual, const ValType& expected, ResourceBindings& bindings);
Result<void> match(const FuncType& actual, const FuncType& expected, ResourceBindings& bindings,
                   MatchOptions options = {});

}  // namespace tamso::wasm::component
