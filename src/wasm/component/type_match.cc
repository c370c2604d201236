/*
 * Walks two types in step and stops at the first difference, while filling in what the abstract
 * resources on the `actual` side stand for. The function overload compares parameters, then the
 * result, then async, and hands each value type to the recursive overload. Handles end in
 * match_resource, which resolves both sides through the shared ResourceBindings and may add a
 * binding. A binding made at one place therefore constrains the places compared after it.
 */
#include "wasm/component/type_match.h"

#include "support/try.h"
#include "wasm/component/type_print.h"

namespace tamso::wasm::component {

// An alias is first swapped for the resource it equals, then bindings are followed until one has
// no entry. With R1 bound to R2 and R2 to R3, R1 resolves to R3. The loop takes at most 64 hops.
ResourceTypePtr ResourceBindings::resolve(const ResourceTypePtr& resource) const {
  ResourceTypePtr current = resource && resource->same_as ? resource->same_as : resource;
  // Bindings may chain (an alias of an import bound to another import); the chain is finite.
  for (int i = 0; i < 64; ++i) {
    auto it = map_.find(current.get());
    if (it == map_.end()) return current;
    current = it->second;
  }
  return current;
}

// `from` must already be resolved, as match_resource passes it. A resource that resolves to
// something other than itself counts as bound, and is accepted only if it leads to the same target
// as `to`. The resolved target is stored, which keeps chains short, and the equality check before
// it prevents a resource from being bound to itself.
Result<void> ResourceBindings::bind(const ResourceTypePtr& from, ResourceTypePtr to) {
  ResourceTypePtr target = resolve(to);
  ResourceTypePtr existing = resolve(from);
  if (existing == target) return {};
  if (existing != from)
    return fail("resource '{}' is already bound to another resource type than '{}'", from->name, target->name);
  map_[from.get()] = std::move(target);
  return {};
}

namespace {

std::unexpected<Error> differ(const ValType& actual, const ValType& expected) {
  return fail("expected {}, found {}", to_string(expected), to_string(actual));
}

// `where` names the payload in messages; a variant case adds its name, formatted only on failure.
Result<void> match_optional(const ValTypePtr& actual, const ValTypePtr& expected, ResourceBindings& bindings,
                            std::string_view where, const std::string* case_name = nullptr) {
  // Two absent payloads agree, as for two bare streams or two variant cases without payload; a
  // payload on one side alone is a difference.
  if (!actual && !expected) return {};
  auto label = [&] { return case_name ? fmt::format("{} '{}'", where, *case_name) : std::string(where); };
  if (!actual || !expected)
    return fail("{}: expected {}, found {}", label(), expected ? to_string(*expected) : "no payload",
                actual ? to_string(*actual) : "no payload");
  TRY_CONTEXT(match(*actual, *expected, bindings), "{}", label());
  return {};
}

// Does not tell own from borrow: the caller has either compared the kinds already or chosen to let
// them differ. Only the `actual` side can gain a binding, so the order of the arguments matters.
Result<void> match_resource(const ValType& actual, const ValType& expected, ResourceBindings& bindings) {
  ResourceTypePtr a = bindings.resolve(actual.resource);
  ResourceTypePtr e = bindings.resolve(expected.resource);
  if (a == e) return {};
  if (a->origin == ResourceType::Origin::kAbstract && bindings.can_bind(a.get())) return bindings.bind(a, e);
  if (bindings.between_components())
    return fail("resource types are not the same: expected {} of resource '{}', found one of resource '{}'",
                expected.kind == TypeKind::kOwn ? "own" : "borrow", e->name, a->name);
  return fail("expected {} of the host's resource '{}', found one of another resource '{}'",
              expected.kind == TypeKind::kOwn ? "own" : "borrow", e->name, a->name);
}

}  // namespace

Result<void> match(const ValType& actual, const ValType& expected, ResourceBindings& bindings) {
  // One type matches itself: its resources resolve alike, so nothing would be bound.
  if (&actual == &expected) return {};
  // Equal kinds are settled first, so the switch on `expected.kind` reads members that are in use
  // on both sides.
  if (actual.kind != expected.kind) return differ(actual, expected);
  switch (expected.kind) {
    case TypeKind::kRecord:
      if (actual.fields.size() != expected.fields.size()) return differ(actual, expected);
      for (size_t i = 0; i < expected.fields.size(); ++i) {
        const auto& e = expected.fields[i];
        const auto& a = actual.fields[i];
        if (a.name != e.name) return fail("field {} is named '{}', expected '{}'", i + 1, a.name, e.name);
        TRY_CONTEXT(match(*a.type, *e.type, bindings), "field '{}'", e.name);
      }
      return {};
    case TypeKind::kVariant:
      if (actual.cases.size() != expected.cases.size()) return differ(actual, expected);
      for (size_t i = 0; i < expected.cases.size(); ++i) {
        const auto& e = expected.cases[i];
        const auto& a = actual.cases[i];
        if (a.name != e.name) return fail("case {} is named '{}', expected '{}'", i, a.name, e.name);
        TRY(match_optional(a.type, e.type, bindings, "case", &e.name));
      }
      return {};
    case TypeKind::kFlags:
    case TypeKind::kEnum:
      if (actual.labels != expected.labels) return differ(actual, expected);
      return {};
    case TypeKind::kTuple:
      if (actual.types.size() != expected.types.size()) return differ(actual, expected);
      for (size_t i = 0; i < expected.types.size(); ++i)
        TRY_CONTEXT(match(*actual.types[i], *expected.types[i], bindings), "tuple element {}", i + 1);
      return {};
    case TypeKind::kList:
      // The optional lengths are compared whole: `list<u8, 4>` differs from `list<u8>` as well as
      // from `list<u8, 8>`.
      if (actual.length != expected.length) return differ(actual, expected);
      return match_optional(actual.element, expected.element, bindings, "list element");
    case TypeKind::kOption: return match_optional(actual.element, expected.element, bindings, "option payload");
    case TypeKind::kStream:
    case TypeKind::kFuture: return match_optional(actual.element, expected.element, bindings, "element");
    case TypeKind::kResult:
      TRY(match_optional(actual.ok, expected.ok, bindings, "ok payload"));
      return match_optional(actual.err, expected.err, bindings, "error payload");
    case TypeKind::kOwn:
    case TypeKind::kBorrow: return match_resource(actual, expected, bindings);
    // The remaining kinds carry no payload, so equal kinds are enough.
    default: return {};
  }
}

Result<void> match(const FuncType& actual, const FuncType& expected, ResourceBindings& bindings,
                   MatchOptions options) {
  if (actual.params.size() != expected.params.size())
    return fail("expected {} parameters, found {}", expected.params.size(), actual.params.size());
  for (size_t i = 0; i < expected.params.size(); ++i) {
    const ValType& a = *actual.params[i].type;
    const ValType& e = *expected.params[i].type;
    bool handles = (a.kind == TypeKind::kOwn || a.kind == TypeKind::kBorrow) &&
                   (e.kind == TypeKind::kOwn || e.kind == TypeKind::kBorrow);
    // Calling match_resource directly bypasses the kind comparison in match, which would reject
    // own against borrow. A handle nested in a parameter, such as `option<own<R>>`, still goes
    // through match and must agree in kind.
    if (options.own_or_borrow_parameters && handles) {
      TRY_CONTEXT(match_resource(a, e, bindings), "parameter {}", i + 1);
      continue;
    }
    TRY_CONTEXT(match(a, e, bindings), "parameter {}", i + 1);
  }
  TRY(match_optional(actual.result, expected.result, bindings, "result"));
  if (actual.async != expected.async) return fail("expected a {} function", expected.async ? "async" : "sync");
  return {};
}

}  // namespace tamso::wasm::component
