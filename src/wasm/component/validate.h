#pragma once
// Load-time checks on a component's types that the decoder runs as it reads the definitions.

#include <functional>
#include <string_view>
#include <unordered_set>

#include "support/error.h"
#include "wasm/component/types.h"

namespace tamso::wasm::component {

/// Which nominal types (records, variants, enums, flags, resources) an import or export has named.
/// The type of an import or export may only use nominal types that an earlier import or export named,
/// so that bindings generators always have a name for them.
class NamedTypes {
 public:
  /// Records the types that an import or export of `type` names.
  void name(const ExternType& type);
  /// Checks that every nominal type used by `type` has a name; `what` is "import" or "export".
  Result<void> check(const ExternType& type, std::string_view name, std::string_view what) const;

 private:
  Result<void> check_value(const ValType& t, bool top, std::string_view name, std::string_view what,
                           const char* sort) const;
  std::unordered_set<const void*> named_;
};

/// Checks what `[constructor]R`, `[method]R.m` and `[static]R.m` names ask: a function, of a resource `R`
/// that an earlier import or export of the scope named (`resource_named` finds it, or answers null), with a
/// constructor returning an owning handle of it and a method taking `self` as a borrowed one.
Result<void> check_annotated_func(std::string_view name, const ExternType& type,
                                  const std::function<const ResourceType*(std::string_view)>& resource_named);

/// Whether a function result uses `borrow`, which only parameters may.
bool result_has_borrow(const ValType& t);

}  // namespace tamso::wasm::component
