/*
 * Builds value types as shared constant objects. Each factory sets the kind and the members that
 * kind uses, then moves the whole into a shared pointer, after which it can no longer be changed
 * through that pointer. Composite factories make a new object on each call, while primitives come
 * from one table.
 */
#include "wasm/component/types.h"

namespace tamso::wasm::component {

namespace {
ValTypePtr make(ValType type) { return std::make_shared<const ValType>(std::move(type)); }

// A type of `kind` whose one payload member is `value`.
template <typename T>
ValTypePtr make_with(TypeKind kind, T ValType::*member, T value) {
  // The pointer to member selects which field receives the payload; the others keep their
  // defaults.
  ValType t;
  t.kind = kind;
  t.*member = std::move(value);
  return make(std::move(t));
}
}  // namespace

// Relies on the enum order: the primitive kinds come first and kErrorContext is the last of them.
bool is_primitive(TypeKind kind) { return kind <= TypeKind::kErrorContext; }

ValTypePtr ValType::primitive(TypeKind kind) {
  // Primitives are shared: one object per kind.
  static const auto table = [] {
    std::vector<ValTypePtr> all;
    for (int k = 0; k <= static_cast<int>(TypeKind::kErrorContext); ++k) {
      ValType t;
      t.kind = static_cast<TypeKind>(k);
      all.push_back(make(std::move(t)));
    }
    return all;
  }();
  // The table ends at kErrorContext, so at() throws std::out_of_range for a composite kind.
  return table.at(static_cast<size_t>(kind));
}

ValTypePtr ValType::record(std::vector<Field> fields) {
  return make_with(TypeKind::kRecord, &ValType::fields, std::move(fields));
}

ValTypePtr ValType::variant(std::vector<Case> cases) {
  return make_with(TypeKind::kVariant, &ValType::cases, std::move(cases));
}

ValTypePtr ValType::list(ValTypePtr element) {
  return make_with(TypeKind::kList, &ValType::element, std::move(element));
}

ValTypePtr ValType::tuple(std::vector<ValTypePtr> types) {
  return make_with(TypeKind::kTuple, &ValType::types, std::move(types));
}

ValTypePtr ValType::flags(std::vector<std::string> labels) {
  return make_with(TypeKind::kFlags, &ValType::labels, std::move(labels));
}

ValTypePtr ValType::enumeration(std::vector<std::string> labels) {
  return make_with(TypeKind::kEnum, &ValType::labels, std::move(labels));
}

ValTypePtr ValType::option(ValTypePtr element) {
  return make_with(TypeKind::kOption, &ValType::element, std::move(element));
}

ValTypePtr ValType::result(ValTypePtr ok, ValTypePtr err) {
  // Two members have to be set here, which make_with cannot do; either may be null.
  ValType t;
  t.kind = TypeKind::kResult;
  t.ok = std::move(ok);
  t.err = std::move(err);
  return make(std::move(t));
}

ValTypePtr ValType::own(ResourceTypePtr resource) {
  return make_with(TypeKind::kOwn, &ValType::resource, std::move(resource));
}

ValTypePtr ValType::borrow(ResourceTypePtr resource) {
  return make_with(TypeKind::kBorrow, &ValType::resource, std::move(resource));
}

// The pointer refers into `exports` and lasts as long as this instance type.
const ExternType* InstanceType::find(std::string_view name) const {
  for (const auto& e : exports)
    if (e.name == name) return &e.type;
  return nullptr;
}

}  // namespace tamso::wasm::component
