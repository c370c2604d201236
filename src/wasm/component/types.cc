#include "wasm/component/types.h"

namespace tamso::wasm::component {

namespace {
ValTypePtr make(ValType type) { return std::make_shared<const ValType>(std::move(type)); }
}  // namespace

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
  return table.at(static_cast<size_t>(kind));
}

ValTypePtr ValType::record(std::vector<Field> fields) {
  ValType t;
  t.kind = TypeKind::kRecord;
  t.fields = std::move(fields);
  return make(std::move(t));
}

ValTypePtr ValType::variant(std::vector<Case> cases) {
  ValType t;
  t.kind = TypeKind::kVariant;
  t.cases = std::move(cases);
  return make(std::move(t));
}

ValTypePtr ValType::list(ValTypePtr element) {
  ValType t;
  t.kind = TypeKind::kList;
  t.element = std::move(element);
  return make(std::move(t));
}

ValTypePtr ValType::tuple(std::vector<ValTypePtr> types) {
  ValType t;
  t.kind = TypeKind::kTuple;
  t.types = std::move(types);
  return make(std::move(t));
}

ValTypePtr ValType::flags(std::vector<std::string> labels) {
  ValType t;
  t.kind = TypeKind::kFlags;
  t.labels = std::move(labels);
  return make(std::move(t));
}

ValTypePtr ValType::enumeration(std::vector<std::string> labels) {
  ValType t;
  t.kind = TypeKind::kEnum;
  t.labels = std::move(labels);
  return make(std::move(t));
}

ValTypePtr ValType::option(ValTypePtr element) {
  ValType t;
  t.kind = TypeKind::kOption;
  t.element = std::move(element);
  return make(std::move(t));
}

ValTypePtr ValType::result(ValTypePtr ok, ValTypePtr err) {
  ValType t;
  t.kind = TypeKind::kResult;
  t.ok = std::move(ok);
  t.err = std::move(err);
  return make(std::move(t));
}

ValTypePtr ValType::own(ResourceTypePtr resource) {
  ValType t;
  t.kind = TypeKind::kOwn;
  t.resource = std::move(resource);
  return make(std::move(t));
}

ValTypePtr ValType::borrow(ResourceTypePtr resource) {
  ValType t;
  t.kind = TypeKind::kBorrow;
  t.resource = std::move(resource);
  return make(std::move(t));
}

const ExternType* InstanceType::find(std::string_view name) const {
  for (const auto& e : exports)
    if (e.name == name) return &e.type;
  return nullptr;
}

}  // namespace tamso::wasm::component
