// Lowering: host values into flat core values or into the guest's memory.

#include <utility>

#include "wasm/component/abi_internal.h"

namespace tamso::wasm::component::abi {

using namespace detail;

namespace {

// Kinds must be equal; nothing is converted, so a value of another integer width is refused even
// if the number would fit. `bytes` is the compact form of a byte list and may be filled only when
// is_byte_list accepts the type and `items` is empty. lower_value and store_value lean on this:
// once it passes, at most one of `bytes` and `items` holds elements.
Result<void> expect_kind(const component::ValType& type, const Value& value) {
  if (value.kind != type.kind)
    return fail("A {} value was given for the type {}", to_string(value.kind), to_string(type));
  if (!value.bytes.empty() && (!is_byte_list(type) || !value.items.empty()))
    return fail("A byte list was given for the type {}", to_string(type));
  return {};
}

// Checks the range and answers the value as 64 raw bits, which the callers then narrow. A signed
// value keeps its sign: -1 for an S8 becomes 0xffffffffffffffff, from which lower_value keeps the
// i32 -1 and store_value the byte 0xff.
Result<uint64_t> int_raw(const component::ValType& type, const Value& value) {
  unsigned bits = int_bits(type.kind);
  if (is_signed(type.kind)) {
    // For 8 bits this gives -128 and 127. The width 64 is taken apart because shifting an int64_t
    // 1 by 63 does not give a usable positive bound.
    int64_t lo = bits == 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
    int64_t hi = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
    if (value.s < lo || value.s > hi) return fail("The value {} does not fit into {}", value.s, to_string(type));
    return static_cast<uint64_t>(value.s);
  }
  if (value.u > mask_bits(bits)) return fail("The value {} does not fit into {}", value.u, to_string(type));
  return value.u;
}

// The filler for payload slots that the chosen case of a variant leaves empty; the core type must
// match the joined slot, so a plain i32 zero would not do.
core::Value zero(CoreType t) {
  switch (t) {
    case CoreType::kI32: return core::Value::from_i32(0);
    case CoreType::kI64: return core::Value::from_i64(0);
    case CoreType::kF32: return core::Value::from_f32(0);
    case CoreType::kF64: return core::Value::from_f64(0);
  }
  return {};
}

// A list of variable length copied into a new guest allocation; answers its pointer and length.
Result<std::pair<uint32_t, uint32_t>> store_list(Guest& g, const component::ValType& t, const Value& v) {
  // A list with no elements at all also comes here when its type is a byte list. allocate is still
  // called, with size 0, so the guest gets the pointer it answers; only the copy is skipped. The
  // range is asked for after allocate, since an allocation may grow the memory.
  if (is_byte_list(t) && v.items.empty()) {
    uint32_t ptr = TRY(allocate(g, 1, v.bytes.size()));
    if (!v.bytes.empty()) std::memcpy(TRY(memory_range(g, ptr, v.bytes.size())).data(), v.bytes.data(), v.bytes.size());
    return std::pair{ptr, static_cast<uint32_t>(v.bytes.size())};
  }
  uint32_t elem = size_of(*t.element);
  // The product is taken in 64 bits so that allocate sees the true size: 65,536 elements of 65,536
  // bytes would come to 0 in 32 bits. The length answered below counts elements, not bytes.
  uint32_t ptr = TRY(allocate(g, alignment_of(*t.element), uint64_t{elem} * v.items.size()));
  for (size_t i = 0; i < v.items.size(); ++i) TRY(store_value(g, *t.element, v.items[i], ptr + static_cast<uint32_t>(i) * elem));
  return std::pair{ptr, static_cast<uint32_t>(v.items.size())};
}

}  // namespace

namespace detail {

// Appends the flat form of `v` to `out`, calling itself for the parts of a compound value, so the
// order of fields is the order of core values. On failure `out` may already hold some of them. A
// value with its own `lowering` skips the kind check and writes its own flat values.
Result<void> lower_value(Guest& g, const component::ValType& t, const Value& v, std::vector<core::Value>& out) {
  if (v.lowering) return v.lowering->lower_flat(g, t, out);
  TRY(expect_kind(t, v));
  switch (t.kind) {
    case TypeKind::kBool: out.push_back(core::Value::from_i32(v.boolean ? 1 : 0)); return {};
    case TypeKind::kS64: case TypeKind::kU64: out.push_back(core::Value::from_i64(static_cast<int64_t>(TRY(int_raw(t, v))))); return {};
    case TypeKind::kS8: case TypeKind::kU8: case TypeKind::kS16: case TypeKind::kU16: case TypeKind::kS32: case TypeKind::kU32:
      out.push_back(core::Value::from_i32(static_cast<int32_t>(TRY(int_raw(t, v))))); return {};
    case TypeKind::kF32: out.push_back(core::Value::from_f32(v.f32)); return {};
    case TypeKind::kF64: out.push_back(core::Value::from_f64(v.f64)); return {};
    case TypeKind::kChar: out.push_back(core::Value::from_i32(static_cast<int32_t>(TRY(checked_char(v.ch))))); return {};
    case TypeKind::kString: {
      if (g.deferred && g.encoding == StringEncoding::kUtf8) {
        TRY(check_text(v.text));
        // UTF-8 text needs no transcoding, so its bytes can be copied later. The check above must
        // come first, because store_string, which otherwise refuses bad text, is skipped here.
        // `out.size()` names the slot of the pointer and so is read before the pushes; the 0
        // pushed next holds that slot. If defer_copy answers false, the text is stored at once.
        if (TRY(defer_copy(g, bytes_of(v.text), true, static_cast<uint32_t>(out.size())))) {
          out.push_back(core::Value::from_i32(0));
          out.push_back(core::Value::from_i32(static_cast<int32_t>(v.text.size())));
          return {};
        }
      }
      auto [ptr, length] = TRY(store_string(g, v.text));
      out.push_back(core::Value::from_i32(static_cast<int32_t>(ptr)));
      out.push_back(core::Value::from_i32(static_cast<int32_t>(length)));
      return {};
    }
    case TypeKind::kList: {
      if (t.length) {
        // A fixed-length list has no pointer and length: its elements are flattened in place, so a
        // list of three bytes becomes three i32 values. At most one of the two loops runs, as
        // expect_kind let only one of the vectors be filled.
        if (v.list_size() != *t.length) return fail("A list of {} elements was given for {}", v.list_size(), to_string(t));
        for (uint8_t b : v.bytes) out.push_back(core::Value::from_i32(b));
        for (const auto& item : v.items) TRY(lower_value(g, *t.element, item, out));
        return {};
      }
      if (is_byte_list(t) && v.items.empty() && TRY(defer_copy(g, v.bytes, true, static_cast<uint32_t>(out.size())))) {
        out.push_back(core::Value::from_i32(0));
        out.push_back(core::Value::from_i32(static_cast<int32_t>(v.bytes.size())));
        return {};
      }
      auto [ptr, length] = TRY(store_list(g, t, v));
      out.push_back(core::Value::from_i32(static_cast<int32_t>(ptr)));
      out.push_back(core::Value::from_i32(static_cast<int32_t>(length)));
      return {};
    }
    case TypeKind::kRecord: case TypeKind::kTuple: {
      auto fields = fields_of(t);
      if (v.items.size() != fields.size()) return fail("{} values were given for {}", v.items.size(), to_string(t));
      for (size_t i = 0; i < fields.size(); ++i) TRY(lower_value(g, *fields[i], v.items[i], out));
      return {};
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      auto cases = cases_of(t);
      // Must precede every use of `cases[v.index]`, which is not bounds-checked itself.
      TRY(checked_case(v.index, cases.size(), t));
      Flat joined(t);
      out.push_back(core::Value::from_i32(static_cast<int32_t>(v.index)));
      // The payload goes straight into `out`, then is widened to the joined types and padded.
      const size_t start = out.size();
      if (cases[v.index]) {
        if (v.items.size() != 1) return fail("The case {} of {} needs a payload", v.index, to_string(t));
        TRY(lower_value(g, *cases[v.index], v.items[0], out));
      }
      for (size_t i = 1; i < joined.size(); ++i) {
        // Slot 0 of `joined` is the discriminant, so joined type i belongs to payload value i - 1.
        // For a variant with an f32 case and an i64 case the joined types are i32 and i64: an f32
        // payload is converted to an i64 slot, and a case without payload gets an i64 zero. The
        // number of core values is thus the same for each case.
        if (start + i - 1 < out.size()) out[start + i - 1] = coerce_out(out[start + i - 1], joined[i]);
        else out.push_back(zero(joined[i]));
      }
      return {};
    }
    case TypeKind::kFlags: out.push_back(core::Value::from_i32(static_cast<int32_t>(v.bits))); return {};
    case TypeKind::kOwn:
      out.push_back(core::Value::from_i32(static_cast<int32_t>(TRY(handles_of(g).lower_own(t, v.handle))))); return {};
    case TypeKind::kBorrow:
      out.push_back(core::Value::from_i32(static_cast<int32_t>(TRY(handles_of(g).lower_borrow(t, v.handle))))); return {};
    default: return fail("The type {} cannot cross the boundary", to_string(t));
  }
}

// The counterpart of lower_value for guest memory: writes `v` at `ptr` in the layout that size_of
// and alignment_of describe. The caller provides the room; only out-of-line strings and lists
// allocate. The alignment is checked for values with their own `lowering` too, before they are
// handed the pointer.
Result<void> store_value(Guest& g, const component::ValType& t, const Value& v, uint32_t ptr) {
  if (v.lowering) {
    if (ptr % alignment_of(t)) return fail("The guest pointer {} is not aligned for {}", ptr, to_string(t));
    return v.lowering->store(g, t, ptr);
  }
  TRY(expect_kind(t, v));
  if (ptr % alignment_of(t)) return fail("The guest pointer {} is not aligned for {}", ptr, to_string(t));
  switch (t.kind) {
    case TypeKind::kBool: return write<uint8_t>(g, ptr, v.boolean ? 1 : 0);
    case TypeKind::kS8: case TypeKind::kU8: return write<uint8_t>(g, ptr, static_cast<uint8_t>(TRY(int_raw(t, v))));
    case TypeKind::kS16: case TypeKind::kU16: return write<uint16_t>(g, ptr, static_cast<uint16_t>(TRY(int_raw(t, v))));
    case TypeKind::kS32: case TypeKind::kU32: return write<uint32_t>(g, ptr, static_cast<uint32_t>(TRY(int_raw(t, v))));
    case TypeKind::kS64: case TypeKind::kU64: return write<uint64_t>(g, ptr, TRY(int_raw(t, v)));
    case TypeKind::kF32: return write<float>(g, ptr, v.f32);
    case TypeKind::kF64: return write<double>(g, ptr, v.f64);
    case TypeKind::kChar: return write<uint32_t>(g, ptr, TRY(checked_char(v.ch)));
    case TypeKind::kFlags: {
      uint32_t size = flags_size(t.labels.size());
      if (size == 1) return write<uint8_t>(g, ptr, static_cast<uint8_t>(v.bits));
      if (size == 2) return write<uint16_t>(g, ptr, static_cast<uint16_t>(v.bits));
      return write<uint32_t>(g, ptr, v.bits);
    }
    case TypeKind::kRecord: case TypeKind::kTuple: {
      auto fields = fields_of(t);
      if (v.items.size() != fields.size()) return fail("{} values were given for {}", v.items.size(), to_string(t));
      uint32_t offset = 0;
      for (size_t i = 0; i < fields.size(); ++i) {
        // Each field starts at the next multiple of its own alignment: for a u8 followed by a u32
        // the offsets are 0 and 4, not 1.
        offset = align_to(offset, alignment_of(*fields[i]));
        TRY(store_value(g, *fields[i], v.items[i], ptr + offset));
        offset += size_of(*fields[i]);
      }
      return {};
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      auto cases = cases_of(t);
      TRY(checked_case(v.index, cases.size(), t));
      // The width follows from the number of cases, not from the index chosen, so that the guest
      // reads the same width for each case.
      uint32_t disc = discriminant_size(cases.size());
      if (disc == 1) TRY(write<uint8_t>(g, ptr, static_cast<uint8_t>(v.index)));
      else if (disc == 2) TRY(write<uint16_t>(g, ptr, static_cast<uint16_t>(v.index)));
      else TRY(write<uint32_t>(g, ptr, v.index));
      if (!cases[v.index]) return {};
      if (v.items.size() != 1) return fail("The case {} of {} needs a payload", v.index, to_string(t));
      return store_value(g, *cases[v.index], v.items[0], ptr + payload_offset(t, disc));
    }
    default: {
      if (t.kind == TypeKind::kList && t.length) {
        if (v.list_size() != *t.length) return fail("A list of {} elements was given for {}", v.list_size(), to_string(t));
        if (!v.bytes.empty()) {
          std::memcpy(TRY(memory_range(g, ptr, v.bytes.size())).data(), v.bytes.data(), v.bytes.size());
          return {};
        }
        uint32_t elem = size_of(*t.element);
        // `bytes` is empty here, so the length check above was about `items`, and indexing up to
        // the declared length stays inside it.
        for (uint32_t i = 0; i < *t.length; ++i) TRY(store_value(g, *t.element, v.items[i], ptr + i * elem));
        return {};
      }
      if (t.kind == TypeKind::kString || t.kind == TypeKind::kList) {
        const bool text = t.kind == TypeKind::kString;
        if (g.deferred && (text ? g.encoding == StringEncoding::kUtf8 : is_byte_list(t) && v.items.empty())) {
          if (text) TRY(check_text(v.text));
          const auto bytes = text ? bytes_of(v.text) : std::span<const uint8_t>(v.bytes);
          // In memory the pointer is the word at `ptr` and the length the word after it. The
          // length is final already; the pointer is written as 0 once defer_copy has accepted the
          // bytes and been told where that word lies. If it declines, the code below stores the
          // data at once and writes both words again.
          TRY(write<uint32_t>(g, ptr + 4, static_cast<uint32_t>(bytes.size())));
          if (TRY(defer_copy(g, bytes, false, ptr))) return write<uint32_t>(g, ptr, 0);
        }
        auto [data_ptr, length] = t.kind == TypeKind::kString ? TRY(store_string(g, v.text)) : TRY(store_list(g, t, v));
        TRY(write<uint32_t>(g, ptr, data_ptr));
        return write<uint32_t>(g, ptr + 4, length);
      }
      // Handles: their flat form, one i32.
      std::vector<core::Value> flat;
      flat.reserve(2);
      // Types that lower_value cannot lower either, such as streams, fail here with its message.
      TRY(lower_value(g, t, v, flat));
      for (size_t i = 0; i < flat.size(); ++i) TRY(write<int32_t>(g, ptr + 4 * static_cast<uint32_t>(i), flat[i].i32));
      return {};
    }
  }
}

}  // namespace detail

Result<void> lower_flat(Guest& g, const component::ValType& t, const Value& v, std::vector<core::Value>& out) {
  g.view_fresh = false;
  // Values that lower themselves pass flat values of their own: nothing is deferred inside.
  DeferredCopies* const deferred = std::exchange(g.deferred, nullptr);
  // The result is kept rather than unwrapped with TRY: an early return on failure would leave
  // `g.deferred` null for the rest of the call.
  auto done = lower_value(g, t, v, out);
  g.deferred = deferred;
  return done;
}

Result<void> store(Guest& g, const component::ValType& t, const Value& v, uint32_t ptr) {
  g.view_fresh = false;
  // Values that lower themselves may read back what they store: nothing is deferred inside.
  DeferredCopies* const deferred = std::exchange(g.deferred, nullptr);
  // As in lower_flat, a failure must still pass through the line that restores `g.deferred`.
  auto done = store_value(g, t, v, ptr);
  g.deferred = deferred;
  return done;
}

// Copies raw bytes into a new allocation of alignment 1, without a Value around them. Empty input
// still allocates, with size 0, and copies nothing.
Result<std::pair<uint32_t, uint32_t>> store_bytes(Guest& g, std::span<const uint8_t> bytes) {
  uint32_t ptr = TRY(allocate(g, 1, bytes.size()));
  if (!bytes.empty()) std::memcpy(TRY(memory_range(g, ptr, bytes.size())).data(), bytes.data(), bytes.size());
  return std::pair{ptr, static_cast<uint32_t>(bytes.size())};
}

}  // namespace tamso::wasm::component::abi
