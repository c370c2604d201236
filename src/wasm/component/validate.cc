#include "wasm/component/validate.h"

#include "support/try.h"

namespace tamso::wasm::component {

namespace {

bool nominal(TypeKind kind) {
  return kind == TypeKind::kRecord || kind == TypeKind::kVariant || kind == TypeKind::kEnum || kind == TypeKind::kFlags;
}

}  // namespace

void NamedTypes::name(const ExternType& type) {
  // An instance exported or imported as a whole names what it exports.
  if (type.kind == ExternType::Kind::kInstance && type.instance) {
    for (const auto& e : type.instance->exports) name(e.type);
    return;
  }
  if (type.kind != ExternType::Kind::kType || !type.type) return;
  if (type.type->value) named_.insert(type.type->value.get());
  if (type.type->resource) named_.insert(type.type->resource.get());
}

Result<void> NamedTypes::check_value(const ValType& t, bool top, std::string_view name, std::string_view what,
                                     const char* sort) const {
  if (!top && nominal(t.kind)) {
    if (!named_.contains(&t))
      return fail("The {} '{}': its {} uses a {} type that no import or export names; the {} is not valid to be "
                  "used as {}", what, name, sort, t.kind == TypeKind::kRecord ? "record" : t.kind == TypeKind::kVariant ? "variant" : t.kind == TypeKind::kEnum ? "enum" : "flags", sort, what);
    return {};
  }
  if ((t.kind == TypeKind::kOwn || t.kind == TypeKind::kBorrow) && t.resource && !named_.contains(t.resource.get()))
    return fail("The {} '{}' uses resource '{}', which has no name in this context", what, name, t.resource->name);
  for (const auto& f : t.fields) TRY(check_value(*f.type, false, name, what, sort));
  for (const auto& c : t.cases)
    if (c.type) TRY(check_value(*c.type, false, name, what, sort));
  for (const auto& e : t.types) TRY(check_value(*e, false, name, what, sort));
  for (const auto* p : {&t.element, &t.ok, &t.err})
    if (*p) TRY(check_value(**p, false, name, what, sort));
  return {};
}

Result<void> NamedTypes::check(const ExternType& type, std::string_view name, std::string_view what) const {
  if (type.kind == ExternType::Kind::kFunc && type.func) {
    for (const auto& p : type.func->params) TRY(check_value(*p.type, false, name, what, "func"));
    if (type.func->result) TRY(check_value(*type.func->result, false, name, what, "func"));
  } else if (type.kind == ExternType::Kind::kType && type.type && type.type->value) {
    TRY(check_value(*type.type->value, true, name, what, "type"));
  } else if (type.kind == ExternType::Kind::kInstance && type.instance) {
    // Instance types are checked where a component imports or exports one.
    for (const auto& e : type.instance->exports) TRY(check(e.type, name, what));
  }
  return {};
}

Result<void> check_annotated_func(std::string_view name, const ExternType& type,
                                  const std::function<const ResourceType*(std::string_view)>& resource_named) {
  std::string_view kind;
  for (std::string_view prefix : {"[constructor]", "[method]", "[static]"})
    if (name.starts_with(prefix)) kind = prefix;
  if (kind.empty()) return {};
  if (type.kind != ExternType::Kind::kFunc || !type.func) return fail("The name '{}' is only valid for a func", name);
  std::string_view rest = name.substr(kind.size());
  std::string_view label = rest.substr(0, rest.find('.'));
  const ResourceType* resource = resource_named(label);
  if (!resource) return fail("The name '{}' names resource '{}', which is not known in this context", name, label);
  const FuncType& f = *type.func;
  if (kind == "[constructor]") {
    const ValType* r = f.result.get();
    if (r && r->kind == TypeKind::kResult && r->ok) r = r->ok.get();
    if (!r || r->kind != TypeKind::kOwn || r->resource.get() != resource)
      return fail("The function '{}' should return (own {}) or (result (own {}))", name, label, label);
  } else if (kind == "[method]") {
    if (f.params.empty()) return fail("The method '{}' should have at least one argument", name);
    if (f.params[0].name != "self") return fail("The method '{}' should have a first argument called 'self'", name);
    const ValType& self = *f.params[0].type;
    if (self.kind != TypeKind::kBorrow || self.resource.get() != resource)
      return fail("The method '{}' should take a first argument of (borrow {})", name, label);
  }
  return {};
}

bool result_has_borrow(const ValType& t) {
  if (t.kind == TypeKind::kBorrow) return true;
  for (const auto& f : t.fields)
    if (result_has_borrow(*f.type)) return true;
  for (const auto& c : t.cases)
    if (c.type && result_has_borrow(*c.type)) return true;
  for (const auto& e : t.types)
    if (result_has_borrow(*e)) return true;
  for (const auto* p : {&t.element, &t.ok, &t.err})
    if (*p && result_has_borrow(**p)) return true;
  return false;
}

}  // namespace tamso::wasm::component
