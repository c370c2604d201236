// Lifting: flat core values or the guest's memory into host values. Every guest pointer and length is
// checked before use: bad values from a guest are errors, not faults.

#include <algorithm>
#include <array>

#include "wasm/component/abi_internal.h"

namespace tamso::wasm::component::abi {

using namespace detail;

namespace {

// A list<u8> of the compact form: one copy out of the guest's memory.
Result<Value> load_bytes(Guest& g, uint32_t ptr, uint32_t length) {
  // The length limit, the range and the call's total are all checked before the host vector is
  // allocated.
  TRY(check_byte_length(length, "list"));
  auto range = TRY(memory_range(g, ptr, length));
  TRY(count_lifted(g, length));
  return Value::from_bytes(std::vector<uint8_t>(range.begin(), range.end()));
}

// The `length` elements of a list of `t` at `ptr`: aligned, inside the memory and within the call's limits.
Result<void> check_list(Guest& g, const component::ValType& t, uint32_t ptr, uint32_t length) {
  uint32_t elem = size_of(*t.element);
  uint32_t align = alignment_of(*t.element);
  // Applies to an empty list as well, whose pointer must still be aligned.
  if (ptr % align) return fail("A list pointer {} is not aligned to {}", ptr, align);
  // Multiplied in 64 bits, because 2^28 elements of 16 bytes would wrap to 0 in 32 and pass the
  // limit.
  TRY(check_byte_length(uint64_t{elem} * length, "list"));
  TRY(memory_range(g, ptr, uint64_t{elem} * length));
  // Counts only the elements' own bytes. A list of two byte lists adds 16 here, and each inner
  // list adds its contents when it is loaded.
  TRY(count_lifted(g, uint64_t{elem} * length));
  return {};
}

Value int_value(TypeKind kind, uint64_t raw) {
  unsigned bits = int_bits(kind);
  // Bits above the type's width are dropped rather than refused: a u8 that arrives as 0x1ff
  // becomes 255.
  raw &= mask_bits(bits);
  if (is_signed(kind)) {
    // Moves the sign bit up to bit 63 and shifts back arithmetically, which copies it downwards:
    // an s8 of 0x80 becomes -128.
    int64_t v = bits == 64 ? static_cast<int64_t>(raw) : static_cast<int64_t>(raw << (64 - bits)) >> (64 - bits);
    return Value::from_signed(kind, v);
  }
  return Value::from_unsigned(kind, raw);
}

// Reinterprets a flat value taken from a joined variant slot as the type the case wants.
core::Value coerce_in(core::Value have, CoreType want) {
  if (have.type == want) return have;
  // Where case types differ, join yields i32 or i64, so these are the sources read here. An i32 is
  // widened with zeros, and an f32 carried in an i64 sits in its low 32 bits.
  uint64_t bits = have.type == CoreType::kI64 ? static_cast<uint64_t>(have.i64) : static_cast<uint32_t>(have.i32);
  switch (want) {
    case CoreType::kI32: return core::Value::from_i32(static_cast<int32_t>(bits));
    case CoreType::kF32: return core::Value::from_f32(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    case CoreType::kF64: return core::Value::from_f64(std::bit_cast<double>(bits));
    case CoreType::kI64: return core::Value::from_i64(static_cast<int64_t>(bits));
  }
  return have;
}

}  // namespace

namespace detail {

// Consumes core values from `pos` onwards and leaves `pos` after the last one used, which is how
// the members of a record find their own values in turn.
Result<Value> lift_value(Guest& g, const component::ValType& t, std::span<const core::Value> flat, size_t& pos) {
  auto i32 = [&]() -> Result<uint32_t> { return static_cast<uint32_t>(TRY(next(flat, pos, CoreType::kI32)).i32); };
  switch (t.kind) {
    // Any nonzero value counts as true, not just 1.
    case TypeKind::kBool: return Value::from_bool(TRY(i32()) != 0);
    case TypeKind::kS64: case TypeKind::kU64: return int_value(t.kind, static_cast<uint64_t>(TRY(next(flat, pos, CoreType::kI64)).i64));
    case TypeKind::kS8: case TypeKind::kU8: case TypeKind::kS16: case TypeKind::kU16: case TypeKind::kS32: case TypeKind::kU32:
      return int_value(t.kind, TRY(i32()));
    case TypeKind::kF32: return Value::from_f32(TRY(next(flat, pos, CoreType::kF32)).f32);
    case TypeKind::kF64: return Value::from_f64(TRY(next(flat, pos, CoreType::kF64)).f64);
    case TypeKind::kChar: return Value::from_char(TRY(checked_char(TRY(i32()))));
    case TypeKind::kString: {
      uint32_t ptr = TRY(i32());
      uint32_t length = TRY(i32());
      return Value::from_string(TRY(load_string(g, ptr, length)));
    }
    case TypeKind::kList: {
      std::vector<Value> items;
      if (t.length && is_byte_list(t)) {
        std::vector<uint8_t> bytes;
        // Each byte of a fixed-length byte list has an i32 slot of its own, of which the low 8
        // bits are kept.
        for (uint32_t i = 0; i < *t.length; ++i) bytes.push_back(static_cast<uint8_t>(TRY(i32())));
        return Value::from_bytes(std::move(bytes));
      }
      if (t.length) {
        for (uint32_t i = 0; i < *t.length; ++i) items.push_back(TRY(lift_value(g, *t.element, flat, pos)));
        return Value::from_items(TypeKind::kList, std::move(items));
      }
      uint32_t ptr = TRY(i32());
      uint32_t length = TRY(i32());
      // Must come before check_list: load_bytes does its own checks and counting, and passing
      // through both would count the bytes twice.
      if (is_byte_list(t)) return load_bytes(g, ptr, length);
      TRY(check_list(g, t, ptr, length));
      uint32_t elem = size_of(*t.element);
      items.reserve(length);
      // The elements are read from guest memory, so `pos` has moved only past the pointer and the
      // length.
      for (uint32_t i = 0; i < length; ++i) items.push_back(TRY(load_value(g, *t.element, ptr + i * elem)));
      return Value::from_items(TypeKind::kList, std::move(items));
    }
    case TypeKind::kRecord: case TypeKind::kTuple: {
      std::vector<Value> items;
      for (auto* f : fields_of(t)) items.push_back(TRY(lift_value(g, *f, flat, pos)));
      return Value::from_items(t.kind, std::move(items));
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      auto cases = cases_of(t);
      Flat joined(t);
      uint32_t index = TRY(checked_case(TRY(i32()), cases.size(), t));
      // `pos` is already past the discriminant, which joined.size() includes, hence the 1 taken
      // off. For [i32, i64, i32] starting at 0, `pos` is now 1 and `end` is 3.
      size_t end = pos + joined.size() - 1;
      if (end > flat.size()) return fail("Too few core values for the lifted type");
      std::vector<Value> payload;
      if (cases[index]) {
        Flat wanted(*cases[index]);
        bool same = true;
        // A case never needs more slots than the joined payload has, so the check of `end` above
        // covers these reads.
        for (size_t k = 0; k < wanted.size() && same; ++k) same = flat[pos + k].type == wanted[k];
        if (same) {
          // The slots already hold the case's types: lift in place.
          size_t inner = pos;
          // The span stops at the case's own slots, so its payload cannot read into whatever
          // follows, and `inner` leaves `pos` untouched.
          payload.push_back(TRY(lift_value(g, *cases[index], flat.first(pos + wanted.size()), inner)));
        } else {
          std::vector<core::Value> coerced;
          // Some slot was widened by join, so the payload is converted into a temporary list and
          // lifted from its start.
          for (size_t k = 0; k < wanted.size(); ++k) coerced.push_back(coerce_in(flat[pos + k], wanted[k]));
          size_t inner = 0;
          payload.push_back(TRY(lift_value(g, *cases[index], coerced, inner)));
        }
      }
      // Skips the whole joined payload even when the case used fewer slots or none; otherwise the
      // next field would be read from this variant's leftovers.
      pos = end;
      return Value::from_case(t.kind, index, std::move(payload));
    }
    case TypeKind::kFlags: {
      uint32_t bits = TRY(i32());
      // Shifting a 32-bit value by 32 is undefined, so 32 labels take the full mask directly.
      // Three labels give 0b111, and bits without a label are dropped.
      uint32_t mask = t.labels.size() >= 32 ? ~0u : (1u << t.labels.size()) - 1;
      return Value::from_flags(bits & mask);
    }
    // A guest without handles gets no_handles here, which turns the lift into an error.
    case TypeKind::kOwn: return Value::from_handle(TypeKind::kOwn, TRY(handles_of(g).lift_own(t, TRY(i32()))));
    case TypeKind::kBorrow: return Value::from_handle(TypeKind::kBorrow, TRY(handles_of(g).lift_borrow(t, TRY(i32()))));
    default: return fail("The type {} cannot cross the boundary", to_string(t));
  }
}

Result<Value> load_value(Guest& g, const component::ValType& t, uint32_t ptr) {
  // Runs at every level of the recursion, so list elements and record fields are checked at their
  // own addresses too.
  if (ptr % alignment_of(t)) return fail("The guest pointer {} is not aligned for {}", ptr, to_string(t));
  switch (t.kind) {
    case TypeKind::kBool: return Value::from_bool(TRY(read<uint8_t>(g, ptr)) != 0);
    case TypeKind::kS8: case TypeKind::kU8: return int_value(t.kind, TRY(read<uint8_t>(g, ptr)));
    case TypeKind::kS16: case TypeKind::kU16: return int_value(t.kind, TRY(read<uint16_t>(g, ptr)));
    case TypeKind::kS32: case TypeKind::kU32: return int_value(t.kind, TRY(read<uint32_t>(g, ptr)));
    case TypeKind::kS64: case TypeKind::kU64: return int_value(t.kind, TRY(read<uint64_t>(g, ptr)));
    case TypeKind::kF32: return Value::from_f32(TRY(read<float>(g, ptr)));
    case TypeKind::kF64: return Value::from_f64(TRY(read<double>(g, ptr)));
    case TypeKind::kChar: return Value::from_char(TRY(checked_char(TRY(read<uint32_t>(g, ptr)))));
    case TypeKind::kFlags: {
      uint32_t size = flags_size(t.labels.size());
      // Reads exactly the bytes the flags occupy, since a wider read would take in a neighbouring
      // field or run past the end of memory.
      uint32_t bits = size == 1 ? TRY(read<uint8_t>(g, ptr)) : size == 2 ? TRY(read<uint16_t>(g, ptr)) : TRY(read<uint32_t>(g, ptr));
      uint32_t mask = t.labels.size() >= 32 ? ~0u : (1u << t.labels.size()) - 1;
      return Value::from_flags(bits & mask);
    }
    case TypeKind::kRecord: case TypeKind::kTuple: {
      std::vector<Value> items;
      uint32_t offset = 0;
      for (auto* f : fields_of(t)) {
        // Has to follow the same padding steps as compute_size, or fields would be read from the
        // wrong places.
        offset = align_to(offset, alignment_of(*f));
        items.push_back(TRY(load_value(g, *f, ptr + offset)));
        offset += size_of(*f);
      }
      return Value::from_items(t.kind, std::move(items));
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      auto cases = cases_of(t);
      uint32_t disc = discriminant_size(cases.size());
      uint32_t index = disc == 1 ? TRY(read<uint8_t>(g, ptr)) : disc == 2 ? TRY(read<uint16_t>(g, ptr)) : TRY(read<uint32_t>(g, ptr));
      // Comes before cases[index] below, which does no bounds check of its own.
      TRY(checked_case(index, cases.size(), t));
      std::vector<Value> payload;
      if (cases[index]) payload.push_back(TRY(load_value(g, *cases[index], ptr + payload_offset(t, disc))));
      return Value::from_case(t.kind, index, std::move(payload));
    }
    default: {
      // Fixed-length bytes are stored in place, so `ptr` is the data itself and not the address of
      // a pointer.
      if (t.kind == TypeKind::kList && t.length && is_byte_list(t)) return load_bytes(g, ptr, *t.length);
      if (t.kind == TypeKind::kList && t.length) {
        std::vector<Value> items;
        uint32_t elem = size_of(*t.element);
        for (uint32_t i = 0; i < *t.length; ++i) items.push_back(TRY(load_value(g, *t.element, ptr + i * elem)));
        return Value::from_items(TypeKind::kList, std::move(items));
      }
      // Strings, lists and handles: at most two i32s, read into place.
      std::array<core::Value, 2> flat{};
      // A string or list is 8 bytes and gives 2 words, a handle is 4 and gives 1. lift_value then
      // treats them as if they had come as flat values, so both routes share its checks.
      const uint32_t count = std::min<uint32_t>(size_of(t) / 4, flat.size());
      for (uint32_t i = 0; i < count; ++i) flat[i] = core::Value::from_i32(TRY(read<int32_t>(g, ptr + 4 * i)));
      size_t pos = 0;
      return lift_value(g, t, std::span<const core::Value>(flat.data(), count), pos);
    }
  }
}

}  // namespace detail

Result<Value> lift_flat(Guest& g, const component::ValType& t, std::span<const core::Value> flat, size_t& pos) {
  // The guest may have run since the view was last fetched, so each public entry starts with a
  // stale one. The recursion stays in lift_value and load_value, which keep the view.
  g.view_fresh = false;
  return lift_value(g, t, flat, pos);
}

Result<Value> load(Guest& g, const component::ValType& t, uint32_t ptr) {
  g.view_fresh = false;
  return load_value(g, t, ptr);
}

// Reads only the discriminant and returns the case index with the payload's address, leaving the
// payload to the caller. The address is returned even for a case that has no payload.
Result<std::pair<uint32_t, uint32_t>> load_case(Guest& g, const component::ValType& t, uint32_t ptr) {
  auto cases = cases_of(t);
  uint32_t disc = discriminant_size(cases.size());
  auto index = static_cast<uint32_t>(TRY(read_int(g, ptr, disc)));
  TRY(checked_case(index, cases.size(), t));
  return std::pair{index, ptr + payload_offset(t, disc)};
}

// The pair is returned only after check_list has passed and counted the elements, so element i can
// be found at base + i * size_of the element type.
Result<std::pair<uint32_t, uint32_t>> load_list(Guest& g, const component::ValType& t, uint32_t ptr) {
  uint32_t base = TRY(read<uint32_t>(g, ptr));
  uint32_t length = TRY(read<uint32_t>(g, ptr + 4));
  TRY(check_list(g, t, base, length));
  return std::pair{base, length};
}

// Takes no type because bytes need no alignment; the limits are the ones load_bytes applies.
Result<std::vector<uint8_t>> load_byte_list(Guest& g, uint32_t ptr) {
  uint32_t base = TRY(read<uint32_t>(g, ptr));
  uint32_t length = TRY(read<uint32_t>(g, ptr + 4));
  TRY(check_byte_length(length, "list"));
  auto range = TRY(memory_range(g, base, length));
  TRY(count_lifted(g, length));
  return std::vector<uint8_t>(range.begin(), range.end());
}

bool exceeds_lifted_bytes(const Error& error) {
  // Looks at every message in the chain because added context may wrap the original failure. It
  // relies on count_lifted beginning its message with the same constant.
  return std::ranges::any_of(error.chain(), [](const std::string& m) { return m.starts_with(kLiftedBytesFailure); });
}

}  // namespace tamso::wasm::component::abi
