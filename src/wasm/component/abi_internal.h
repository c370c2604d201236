#pragma once
// What the canonical ABI's sources share: the walk over a type's members, the cached flattening,
// checked guest memory access, deferred copies and the small value checks. Private to wasm/component.
// The small helpers are inline: lifting and lowering call them for every value of every call.

#include <bit>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "support/try.h"
#include "wasm/component/abi.h"
#include "wasm/component/type_print.h"

namespace tamso::wasm::component::abi {

namespace core = engine;
using CoreType = engine::ValType;

// Allocations laid out but not yet made, all made with one call into the guest: each job's first
// pointer goes at its slot (an index into the flat values being built, or a guest address), then its
// bytes are copied there or its `write` fills its allocations.
struct DeferredCopies {
  struct Job {
    bool flat;
    uint32_t where;
    size_t first, count;  ///< its allocations in `wanted`
    std::span<const uint8_t> bytes;
    std::function<Result<void>(std::span<const uint32_t>)> write;
    size_t argument;  ///< 1-based, of a call's flat arguments; 0 elsewhere
  };
  std::vector<std::pair<uint32_t, uint64_t>> wanted;
  std::vector<Job> jobs;
  size_t argument = 0;
};

namespace detail {

// The member types of a type (fields or cases), viewed in place: lifting and lowering ask for them at
// every level of every value, so they must not allocate.
class Members {
 public:
  using At = const component::ValType* (*)(const component::ValType&, size_t);
  Members(const component::ValType& t, size_t count, At at) : t_(&t), count_(count), at_(at) {}
  size_t size() const { return count_; }
  const component::ValType* operator[](size_t i) const { return at_(*t_, i); }

  struct Iterator {
    const Members* members;
    size_t i;
    const component::ValType* operator*() const { return (*members)[i]; }
    Iterator& operator++() { ++i; return *this; }
    bool operator!=(const Iterator& other) const { return i != other.i; }
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, count_}; }

 private:
  const component::ValType* t_;
  size_t count_;
  At at_;
};

// The case payloads of the variant-like kinds (variant, enum, option, result); null for none.
inline Members cases_of(const component::ValType& t) {
  switch (t.kind) {
    case TypeKind::kVariant:
      return {t, t.cases.size(), [](const component::ValType& v, size_t i) { return v.cases[i].type.get(); }};
    case TypeKind::kEnum:
      return {t, t.labels.size(), [](const component::ValType&, size_t) -> const component::ValType* { return nullptr; }};
    case TypeKind::kOption:
      return {t, 2, [](const component::ValType& v, size_t i) { return i == 1 ? v.element.get() : nullptr; }};
    case TypeKind::kResult:
      return {t, 2, [](const component::ValType& v, size_t i) { return i == 0 ? v.ok.get() : v.err.get(); }};
    default:
      return {t, 0, nullptr};
  }
}

// The element types of the record-like kinds (record, tuple).
inline Members fields_of(const component::ValType& t) {
  if (t.kind == TypeKind::kRecord)
    return {t, t.fields.size(), [](const component::ValType& r, size_t i) { return r.fields[i].type.get(); }};
  return {t, t.types.size(), [](const component::ValType& r, size_t i) { return r.types[i].get(); }};
}

inline uint32_t discriminant_size(size_t cases) { return cases <= 0x100 ? 1 : cases <= 0x10000 ? 2 : 4; }

inline uint32_t align_to(uint32_t ptr, uint32_t alignment) { return (ptr + alignment - 1) / alignment * alignment; }

inline uint32_t flags_size(size_t labels) { return labels <= 8 ? 1 : labels <= 16 ? 2 : 4; }

inline bool is_signed(TypeKind k) { return k == TypeKind::kS8 || k == TypeKind::kS16 || k == TypeKind::kS32 || k == TypeKind::kS64; }

inline unsigned int_bits(TypeKind k) {
  switch (k) {
    case TypeKind::kS8: case TypeKind::kU8: return 8;
    case TypeKind::kS16: case TypeKind::kU16: return 16;
    case TypeKind::kS32: case TypeKind::kU32: return 32;
    default: return 64;
  }
}

// The flattened core types of a type, packed into the type's cache as 2 bits per type above a 6-bit
// count + 1; a type of more than kPackedFlat core types is marked long and flattened on every use.
constexpr size_t kPackedFlat = 29;
constexpr uint64_t kLongFlat = 63;

inline uint64_t packed_flat(const component::ValType& t) {
  uint64_t packed = t.flat.value.load(std::memory_order_relaxed);
  if (packed == 0) {
    auto types = flatten(t);
    if (types.size() > kPackedFlat) {
      packed = kLongFlat;
    } else {
      packed = types.size() + 1;
      for (size_t i = 0; i < types.size(); ++i) packed |= uint64_t{static_cast<uint8_t>(types[i])} << (6 + 2 * i);
    }
    t.flat.value.store(packed, std::memory_order_relaxed);
  }
  return packed;
}

// A view of a type's flattened core types that allocates nothing for the usual short ones.
class Flat {
 public:
  explicit Flat(const component::ValType& t) : packed_(packed_flat(t)) {
    if ((packed_ & 63) == kLongFlat) long_ = flatten(t);
  }
  size_t size() const { return (packed_ & 63) == kLongFlat ? long_.size() : (packed_ & 63) - 1; }
  CoreType operator[](size_t i) const {
    if ((packed_ & 63) == kLongFlat) return long_[i];
    return static_cast<CoreType>((packed_ >> (6 + 2 * i)) & 3);
  }

 private:
  uint64_t packed_;
  std::vector<CoreType> long_;
};

// Where a variant-like value's payload starts: after the discriminant, aligned to the largest case
// alignment. The type's own alignment is that or the discriminant's size, which the discriminant's end
// already meets, so the cached alignment gives the same offset without visiting every case.
inline uint32_t payload_offset(const component::ValType& t, uint32_t discriminant) {
  return align_to(discriminant, alignment_of(t));
}

// ---- memory access ----

// memory_range when the view is to be fetched or the range does not fit, kept out of its inlined path.
[[gnu::noinline]] Result<std::span<uint8_t>> fetch_memory_range(Guest& g, uint64_t ptr, uint64_t length);

// The `length` bytes at `ptr` in the guest's memory, checked to lie inside it.
inline Result<std::span<uint8_t>> memory_range(Guest& g, uint64_t ptr, uint64_t length) {
  if (g.view_fresh && ptr + length <= g.view.size()) [[likely]] return g.view.subspan(ptr, length);
  return fetch_memory_range(g, ptr, length);
}

template <typename T>
Result<T> read(Guest& g, uint32_t ptr) {
  auto range = TRY(memory_range(g, ptr, sizeof(T)));
  T v;
  std::memcpy(&v, range.data(), sizeof(T));
  return v;
}

template <typename T>
Result<void> write(Guest& g, uint32_t ptr, T v) {
  auto range = TRY(memory_range(g, ptr, sizeof(T)));
  std::memcpy(range.data(), &v, sizeof(T));
  return {};
}

// cabi_realloc(old_ptr, old_size, alignment, size), with the answer checked against the memory.
Result<uint32_t> reallocate(Guest& g, uint32_t old_ptr, uint32_t old_size, uint32_t alignment, uint64_t size);

inline Result<uint32_t> allocate(Guest& g, uint32_t alignment, uint64_t size) { return reallocate(g, 0, 0, alignment, size); }

// ---- deferred copies ----

// Records a copy of `bytes` whose pointer is the flat value at `where` or is stored at guest address
// `where`; false when allocations are made one by one instead.
Result<bool> defer_copy(Guest& g, std::span<const uint8_t> bytes, bool flat, uint32_t where);

// Makes the allocations `deferred` noted with one call into the guest, fills them and puts their
// pointers in place in `flat` or in guest memory. A failure of the allocations is given the context of
// the first argument they were made for.
Result<void> make_deferred(Guest& g, const FuncType& type, std::vector<core::Value>& flat, DeferredCopies& deferred);

inline std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// ---- strings ----

// A string's pointer and (tagged) length, read from or written into the guest's memory in its encoding.
Result<std::string> load_string(Guest& g, uint32_t ptr, uint32_t tagged_length);
Result<std::pair<uint32_t, uint32_t>> store_string(Guest& g, std::string_view text);

// ---- limits and checks ----

// The longest string or list, in bytes, that a call may pass: checked before any memory is read or any
// host memory allocated, so that a hostile length fails at once even in a guest with a large memory.
constexpr uint64_t kMaxByteLength = (uint64_t{1} << 28) - 1;

inline Result<void> check_byte_length(uint64_t bytes, const char* what) {
  if (bytes > kMaxByteLength)
    return fail("A {} of {} bytes is longer than the {} bytes a call may pass", what, bytes, kMaxByteLength);
  return {};
}

constexpr std::string_view kLiftedBytesFailure = "The values lifted from one call come to more than the";

// Counts `bytes` more copied to the host for the call being lifted, failing past kMaxLiftedBytes.
inline Result<void> count_lifted(Guest& g, uint64_t bytes) {
  g.lifted_bytes += bytes;
  if (g.lifted_bytes > kMaxLiftedBytes)
    return fail("{} {} bytes (64 MiB) of strings and lists one call may bring to the host", kLiftedBytesFailure,
                kMaxLiftedBytes);
  return {};
}

inline bool is_byte_list(const component::ValType& t) { return t.kind == TypeKind::kList && t.element->kind == TypeKind::kU8; }

inline Result<char32_t> checked_char(uint32_t c) {
  if (c >= 0x110000 || (c >= 0xd800 && c <= 0xdfff)) return fail("The value {} is not a Unicode scalar value", c);
  return static_cast<char32_t>(c);
}

inline Result<uint32_t> checked_case(uint32_t index, size_t cases, const component::ValType& type) {
  if (index >= cases) return fail("The discriminant {} is out of range for {}", index, to_string(type));
  return index;
}

inline uint64_t mask_bits(unsigned bits) { return bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

inline core::Value coerce_out(core::Value have, CoreType want) {
  if (have.type == want) return have;
  uint64_t bits = 0;
  switch (have.type) {
    case CoreType::kI32: bits = static_cast<uint32_t>(have.i32); break;
    case CoreType::kF32: bits = std::bit_cast<uint32_t>(have.f32); break;
    case CoreType::kI64: bits = static_cast<uint64_t>(have.i64); break;
    case CoreType::kF64: bits = std::bit_cast<uint64_t>(have.f64); break;
  }
  return want == CoreType::kI32 ? core::Value::from_i32(static_cast<int32_t>(bits)) : core::Value::from_i64(static_cast<int64_t>(bits));
}

inline Result<core::Value> next(std::span<const core::Value> flat, size_t& pos, CoreType want) {
  if (pos >= flat.size()) return fail("Too few core values for the lifted type");
  core::Value v = flat[pos++];
  if (v.type != want) return fail("A core value is {}, the type needs {}", engine::to_string(v.type), engine::to_string(want));
  return v;
}

// Refuses every resource: the handles of a guest that gave none.
Handles& no_handles();

inline Handles& handles_of(Guest& g) { return g.handles ? *g.handles : no_handles(); }

// ---- values ----

// The recursive forms of the four public functions, which start from a fresh memory view instead.
Result<void> lower_value(Guest& g, const component::ValType& t, const Value& v, std::vector<core::Value>& out);
Result<Value> lift_value(Guest& g, const component::ValType& t, std::span<const core::Value> flat, size_t& pos);
Result<void> store_value(Guest& g, const component::ValType& t, const Value& v, uint32_t ptr);
Result<Value> load_value(Guest& g, const component::ValType& t, uint32_t ptr);

}  // namespace detail

}  // namespace tamso::wasm::component::abi
