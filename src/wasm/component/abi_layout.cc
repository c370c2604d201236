// Flattening into core types, sizes and alignments in linear memory, and the core signatures of
// lifted and lowered functions.

#include <algorithm>

#include "wasm/component/abi_internal.h"

namespace tamso::wasm::component::abi {

using namespace detail;

namespace {

uint32_t max_case_alignment(const Members& cases) {
  // Starting at 1 keeps the result usable as a divisor in align_to when no case has a payload.
  uint32_t a = 1;
  for (auto* c : cases) if (c) a = std::max(a, alignment_of(*c));
  return a;
}

// Picks a type wide enough for the bits of both: i32 and f32 share an i32, and every other
// mismatch, such as f32 with f64, takes an i64. coerce_out and coerce_in convert values to and
// from these slots.
CoreType join(CoreType a, CoreType b) {
  if (a == b) return a;
  if ((a == CoreType::kI32 && b == CoreType::kF32) || (a == CoreType::kF32 && b == CoreType::kI32)) return CoreType::kI32;
  return CoreType::kI64;
}

}  // namespace

std::vector<CoreType> flatten(const component::ValType& t) {
  switch (t.kind) {
    case TypeKind::kS64: case TypeKind::kU64: return {CoreType::kI64};
    case TypeKind::kF32: return {CoreType::kF32};
    case TypeKind::kF64: return {CoreType::kF64};
    case TypeKind::kString: return {CoreType::kI32, CoreType::kI32};
    case TypeKind::kList:
      // A list of fixed length is passed inline, without pointer or length: three strings flatten
      // to six i32s.
      if (t.length) {
        std::vector<CoreType> out;
        auto one = flatten(*t.element);
        for (uint32_t i = 0; i < *t.length; ++i) out.insert(out.end(), one.begin(), one.end());
        return out;
      }
      return {CoreType::kI32, CoreType::kI32};
    case TypeKind::kRecord: case TypeKind::kTuple: {
      std::vector<CoreType> out;
      for (auto* f : fields_of(t)) { auto part = flatten(*f); out.insert(out.end(), part.begin(), part.end()); }
      return out;
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      std::vector<CoreType> joined;
      for (auto* c : cases_of(t)) {
        if (!c) continue;
        auto part = flatten(*c);
        // Cases overlay one another slot by slot. For payloads string and f64, [i32, i32] joined
        // with [f64] gives [i64, i32], and the discriminant then makes it [i32, i64, i32].
        for (size_t i = 0; i < part.size(); ++i) {
          if (i < joined.size()) joined[i] = join(joined[i], part[i]);
          else joined.push_back(part[i]);
        }
      }
      // Added after the joining, so that the discriminant never shares a slot with a payload.
      joined.insert(joined.begin(), CoreType::kI32);
      return joined;
    }
    default: return {CoreType::kI32};
  }
}

namespace {

// Every value of a type asks for its layout at every level, so each type computes it once.
uint32_t compute_alignment(const component::ValType& t) {
  switch (t.kind) {
    case TypeKind::kBool: case TypeKind::kS8: case TypeKind::kU8: return 1;
    case TypeKind::kS16: case TypeKind::kU16: return 2;
    case TypeKind::kS64: case TypeKind::kU64: case TypeKind::kF64: return 8;
    // Without a fixed length only the pointer and length are stored here, so the element's
    // alignment does not matter.
    case TypeKind::kList: return t.length ? alignment_of(*t.element) : 4;
    case TypeKind::kRecord: case TypeKind::kTuple: {
      uint32_t a = 1;
      for (auto* f : fields_of(t)) a = std::max(a, alignment_of(*f));
      return a;
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      auto cases = cases_of(t);
      // The discriminant counts as well: an enum of 300 labels has a 2-byte discriminant and so
      // alignment 2.
      return std::max(discriminant_size(cases.size()), max_case_alignment(cases));
    }
    case TypeKind::kFlags: return flags_size(t.labels.size());
    default: return 4;
  }
}

uint32_t compute_size(const component::ValType& t) {
  switch (t.kind) {
    case TypeKind::kBool: case TypeKind::kS8: case TypeKind::kU8: return 1;
    case TypeKind::kS16: case TypeKind::kU16: return 2;
    case TypeKind::kS64: case TypeKind::kU64: case TypeKind::kF64: return 8;
    case TypeKind::kString: return 8;
    case TypeKind::kList: return t.length ? *t.length * size_of(*t.element) : 8;
    case TypeKind::kRecord: case TypeKind::kTuple: {
      uint32_t s = 0;
      // Each field is padded to its own alignment first: u8, u32, u8 land at 0, 4 and 8 and end at
      // 9, which the next line rounds up to 12. load_value and field_offset repeat this walk and
      // must agree with it.
      for (auto* f : fields_of(t)) s = align_to(s, alignment_of(*f)) + size_of(*f);
      return align_to(s, compute_alignment(t));
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      auto cases = cases_of(t);
      // The payload starts at the same offset for every case. An option of u64 has a 1-byte
      // discriminant, its payload at 8 and a size of 16.
      uint32_t s = align_to(discriminant_size(cases.size()), max_case_alignment(cases));
      uint32_t payload = 0;
      for (auto* c : cases) if (c) payload = std::max(payload, size_of(*c));
      // Padding the tail keeps the elements of a list aligned when they are placed size_of apart.
      return align_to(s + payload, compute_alignment(t));
    }
    case TypeKind::kFlags: return flags_size(t.labels.size());
    default: return 4;
  }
}

}  // namespace

// Packed as alignment << 32 | size: the alignment is never 0, so neither is a computed entry.
uint64_t compute_layout(const component::ValType& t) {
  const uint64_t packed = uint64_t{compute_alignment(t)} << 32 | compute_size(t);
  // Relaxed order is enough: threads that race here compute the same number, and no other data is
  // published through it.
  t.layout.value.store(packed, std::memory_order_relaxed);
  return packed;
}

namespace {

std::vector<CoreType> flatten_all(const std::vector<Field>& params) {
  std::vector<CoreType> out;
  for (const auto& p : params) { auto part = flatten(*p.type); out.insert(out.end(), part.begin(), part.end()); }
  return out;
}

}  // namespace

core::FuncType lifted_signature(const FuncType& type) {
  core::FuncType sig;
  sig.params = flatten_all(type.params);
  // Parameters that need too many core values are passed in memory instead, through a single
  // pointer.
  if (sig.params.size() > kMaxFlatParams) sig.params = {CoreType::kI32};
  if (type.result) sig.results = flatten(*type.result);
  // Here the function itself returns the pointer to its result; lowered_signature has the caller
  // supply it.
  if (sig.results.size() > kMaxFlatResults) sig.results = {CoreType::kI32};
  return sig;
}

core::FuncType lowered_signature(const FuncType& type) {
  core::FuncType sig;
  sig.params = flatten_all(type.params);
  if (sig.params.size() > kMaxFlatParams) sig.params = {CoreType::kI32};
  if (type.result) sig.results = flatten(*type.result);
  if (sig.results.size() > kMaxFlatResults) {
    // Appended after the parameter limit was applied, so the signature can hold kMaxFlatParams + 1
    // parameters. The function then returns nothing and writes its result through this last
    // pointer.
    sig.params.push_back(CoreType::kI32);
    sig.results.clear();
  }
  return sig;
}

uint32_t field_offset(const component::ValType& t, size_t index) {
  auto fields = fields_of(t);
  uint32_t offset = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    offset = align_to(offset, alignment_of(*fields[i]));
    // Leaving after the alignment step but before the size is added gives the field's padded
    // start: for u8, u32, index 1 yields 4. An index past the last field yields the end of the
    // fields, without tail padding.
    if (i == index) break;
    offset += size_of(*fields[i]);
  }
  return offset;
}

}  // namespace tamso::wasm::component::abi
