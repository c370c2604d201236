/*
 * Builds component values, reads byte lists out of them and compares them. Each factory starts
 * from a default `Value` and sets `kind` plus the member that kind uses, so the rest keep their
 * defaults, which equality relies on. A byte list may sit in `items` or in `bytes`; the readers
 * take `items` when it has entries and fall back to `bytes`, so an empty list reads as empty in
 * both forms.
 */
#include "wasm/component/value.h"

#include <utility>

namespace tamso::wasm::component {

Value Value::from_bool(bool v) { Value r; r.kind = TypeKind::kBool; r.boolean = v; return r; }
Value Value::from_signed(TypeKind kind, int64_t v) { Value r; r.kind = kind; r.s = v; return r; }
Value Value::from_unsigned(TypeKind kind, uint64_t v) { Value r; r.kind = kind; r.u = v; return r; }
Value Value::from_f32(float v) { Value r; r.kind = TypeKind::kF32; r.f32 = v; return r; }
Value Value::from_f64(double v) { Value r; r.kind = TypeKind::kF64; r.f64 = v; return r; }
Value Value::from_char(char32_t v) { Value r; r.kind = TypeKind::kChar; r.ch = v; return r; }
Value Value::from_string(std::string v) { Value r; r.kind = TypeKind::kString; r.text = std::move(v); return r; }
Value Value::from_items(TypeKind kind, std::vector<Value> items) { Value r; r.kind = kind; r.items = std::move(items); return r; }
Value Value::from_bytes(std::vector<uint8_t> bytes) { Value r; r.kind = TypeKind::kList; r.bytes = std::move(bytes); return r; }
Value Value::from_bytes(std::span<const uint8_t> bytes) { return from_bytes(std::vector<uint8_t>(bytes.begin(), bytes.end())); }
Value Value::from_bytes(std::string_view bytes) {
  auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // The length comes from the view, so zero bytes inside the data are kept.
  return from_bytes(std::vector<uint8_t>(data, data + bytes.size()));
}
Value Value::from_case(TypeKind kind, uint32_t index, std::vector<Value> payload) {
  Value r;
  r.kind = kind;
  r.index = index;
  r.items = std::move(payload);
  return r;
}
Value Value::from_flags(uint32_t bits) { Value r; r.kind = TypeKind::kFlags; r.bits = bits; return r; }
Value Value::from_handle(TypeKind kind, uint32_t handle) { Value r; r.kind = kind; r.handle = handle; return r; }
Value Value::lowered_by(TypeKind kind, std::shared_ptr<const Lowering> lowering) {
  Value r;
  r.kind = kind;
  r.lowering = std::move(lowering);
  return r;
}

std::vector<uint8_t> Value::to_bytes() const& {
  if (items.empty()) return bytes;
  std::vector<uint8_t> out;
  out.reserve(items.size());
  // The cast keeps the low 8 bits of `u`: 511 becomes 255.
  for (const Value& item : items) out.push_back(static_cast<uint8_t>(item.u));
  return out;
}

// Only the compact form can be moved out; per-element items still have to be gathered into a new
// vector.
std::vector<uint8_t> Value::to_bytes() && {
  if (items.empty()) return std::move(bytes);
  return std::as_const(*this).to_bytes();
}

std::string Value::to_byte_string() const {
  if (items.empty()) return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(items.size());
  for (const Value& item : items) out.push_back(static_cast<char>(item.u));
  return out;
}

namespace {

// Whether per-element `items` hold exactly `bytes`, each as a u8 value.
bool same_bytes(const std::vector<Value>& items, const std::vector<uint8_t>& bytes) {
  if (items.size() != bytes.size()) return false;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] != Value::from_unsigned(TypeKind::kU8, bytes[i])) return false;
  return true;
}

}  // namespace

bool Value::operator==(const Value& o) const {
  // Members are compared whatever the kind. A NaN makes a value unequal even to itself, and
  // `lowering` compares by pointer, not by what it writes.
  if (kind != o.kind || boolean != o.boolean || s != o.s || u != o.u || f32 != o.f32 || f64 != o.f64 || ch != o.ch ||
      text != o.text || index != o.index || bits != o.bits || handle != o.handle || lowering != o.lowering)
    return false;
  // Mixed forms are left for the next line: items of u8 1 and 2 against bytes {1, 2} go to
  // `same_bytes`.
  if (bytes.empty() == o.bytes.empty() || (items.empty() && o.items.empty())) return items == o.items && bytes == o.bytes;
  return bytes.empty() ? same_bytes(items, o.bytes) : same_bytes(o.items, bytes);
}

}  // namespace tamso::wasm::component
