#include "wasm/component/value.h"

namespace tamso::wasm::component {

Value Value::from_bool(bool v) { Value r; r.kind = TypeKind::kBool; r.boolean = v; return r; }
Value Value::from_signed(TypeKind kind, int64_t v) { Value r; r.kind = kind; r.s = v; return r; }
Value Value::from_unsigned(TypeKind kind, uint64_t v) { Value r; r.kind = kind; r.u = v; return r; }
Value Value::from_f32(float v) { Value r; r.kind = TypeKind::kF32; r.f32 = v; return r; }
Value Value::from_f64(double v) { Value r; r.kind = TypeKind::kF64; r.f64 = v; return r; }
Value Value::from_char(char32_t v) { Value r; r.kind = TypeKind::kChar; r.ch = v; return r; }
Value Value::from_string(std::string v) { Value r; r.kind = TypeKind::kString; r.text = std::move(v); return r; }
Value Value::from_items(TypeKind kind, std::vector<Value> items) { Value r; r.kind = kind; r.items = std::move(items); return r; }
Value Value::from_case(TypeKind kind, uint32_t index, std::vector<Value> payload) {
  Value r;
  r.kind = kind;
  r.index = index;
  r.items = std::move(payload);
  return r;
}
Value Value::from_flags(uint32_t bits) { Value r; r.kind = TypeKind::kFlags; r.bits = bits; return r; }
Value Value::from_handle(TypeKind kind, uint32_t handle) { Value r; r.kind = kind; r.handle = handle; return r; }

}  // namespace tamso::wasm::component
