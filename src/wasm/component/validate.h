#pragma once
// Load-time checks on a component's types that the decoder runs as it reads the definitions.

#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "support/error.h"
#include "wasm/component/type_match.h"
#include "wasm/component/types.h"

namespace tamso::wasm::component {

/// Which nominal types (records, variants, enums, flags, resources) the imports and exports of one scope
/// (a component, or a component or instance type) have named. The type of an import may only use nominal
/// types that an earlier import of the scope named, that of an export those an earlier import or export
/// named, so that bindings generators always have a name for them. An instance imported or exported as a
/// whole names the types it exports.
class NamedTypes {
 public:
  /// Records the types that an import (`import` set) or export of `type` names.
  void name(const ExternType& type, bool import);
  /// Gives `copy` the name status of `original`.
  void copy_name(const void* original, const void* copy) {
    if (auto it = named_.find(original); it != named_.end()) named_.emplace(copy, it->second);
  }
  /// Checks that every nominal type used by `type` has a name; `what` is "import" or "export".
  Result<void> check(const ExternType& type, std::string_view name, std::string_view what) const;

 private:
  using Local = std::unordered_set<const void*>;
  Result<void> check_in(const ExternType& type, std::string_view name, std::string_view what, const Local& local) const;
  Result<void> check_value(const ValType& t, bool top, std::string_view name, std::string_view what,
                           const char* sort, const Local& local) const;
  bool allowed(const void* type, bool import, const Local& local) const;
  std::unordered_map<const void*, bool> named_;  // whether an import named it
};

/// Checks what `[constructor]R`, `[method]R.m` and `[static]R.m` names ask: a function, of a resource `R`
/// that an earlier import or export of the scope named (`resource_named` finds it, or answers null), with a
/// constructor returning an owning handle of it and a method taking `self` as a borrowed one.
Result<void> check_annotated_func(std::string_view name, const ExternType& type,
                                  const std::function<const ResourceType*(std::string_view)>& resource_named);

/// Checks that `actual` (an instantiation argument) can stand where `expected` (the import it satisfies)
/// is wanted: same kind; functions with equal parameter names and types; instances exporting at least what
/// is expected; components importing at most and exporting at least what is expected; equal value types.
/// An abstract resource of `expected` is bound to the resource given for it.
Result<void> check_subtype(const ExternType& actual, const ExternType& expected, ResourceBindings& bindings);

/// What a substitution of resource types made: the new resource types, and each type it rewrote as
/// (original, copy), so that figures kept on the original carry over.
struct Freshened {
  std::vector<ResourceTypePtr> resources;
  std::vector<std::pair<const ValType*, const ValType*>> values;
  std::vector<std::pair<const InstanceType*, const InstanceType*>> instances;
};

/// Whether a resource type is visible in the scope at hand: such a resource keeps its identity.
using KeepResource = std::function<bool(const ResourceType*)>;

/// The type of an instance made by instantiating a component whose imports were bound by `bindings`: the
/// exports' types with each bound resource replaced by what it is bound to, and every other resource that
/// `keep` does not hold (those the component defines or exports abstractly) replaced by a fresh one, so
/// that two instances of one component have distinct resource types. Name status carries over to the copies.
/// `values` maps each value type the component imports as `(eq t)` to the type given for it.
std::vector<NamedExtern> instance_exports(const ComponentType& component, const ResourceBindings& bindings,
                                          const std::unordered_map<const ValType*, ValTypePtr>& values,
                                          NamedTypes& names, const KeepResource& keep, Freshened& made);

/// The type an import or export of instance type `type` has: each resource the instance type declares
/// (that `keep` does not hold) replaced by a fresh one, so that two uses of one instance type do not share
/// resource types.
ExternType fresh_instance(const ExternType& type, NamedTypes& names, const KeepResource& keep, Freshened& made);

/// What a lifted or lowered function of type `type` needs of its canonical options, and the core
/// signatures its options must have.
struct CanonNeeds {
  bool memory = false;
  bool realloc = false;
};
CanonNeeds canon_needs(const FuncType& type, bool lift);

/// Whether a function result uses `borrow`, which only parameters may.
bool result_has_borrow(const ValType& t);

}  // namespace tamso::wasm::component
