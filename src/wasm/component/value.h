#pragma once
// Component values as the host holds them: what lifting produces and lowering consumes.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"
#include "wasm/component/types.h"

namespace tamso::wasm::engine {
struct Value;
}

namespace tamso::wasm::component {

namespace abi {
struct Guest;
}

struct Value;

/// A host value that lowers itself: it writes its own representation into the guest in the layout of
/// the type at hand, instead of first being copied into a tree of component values. It checks that
/// the type has the shape it expects.
class Lowering {
 public:
  virtual ~Lowering() = default;
  /// Appends the flat core values of the value as `type`.
  virtual Result<void> lower_flat(abi::Guest& guest, const ValType& type, std::vector<engine::Value>& out) const = 0;
  /// Stores the value as `type` at `ptr` (aligned for it) in the guest's memory.
  virtual Result<void> store(abi::Guest& guest, const ValType& type, uint32_t ptr) const = 0;
};

/// A host reader of a call's result: it takes the result out of the guest's memory into its own
/// representation, instead of first receiving it as a tree of component values. It checks every
/// pointer and discriminant it reads, and that the type has the shape it expects.
class Lifting {
 public:
  virtual ~Lifting() = default;
  /// Reads the result of `type` stored at `ptr` (aligned for it) in the guest's memory.
  virtual Result<void> load(abi::Guest& guest, const ValType& type, uint32_t ptr) = 0;
  /// Takes a result that arrived as a component value (a host function's, or one passed flat).
  virtual Result<void> take(Value value) = 0;
};

/// One component value. Which members are used depends on `kind`:
/// bool `boolean`; s8..s64 `s`; u8..u64 `u`; f32 `f32`; f64 `f64`; char `ch` (a Unicode scalar value);
/// string `text` (UTF-8); record, tuple and list `items`; variant, enum, option and result `index`
/// (case, label, 0 none / 1 some, 0 ok / 1 error) with the payload, if any, as the only entry of `items`;
/// flags `bits` (bit i = label i); own and borrow `handle`, the host's representation of the resource.
/// A `list<u8>` holds its elements either as one u8 value each in `items` or, compactly, in `bytes`
/// (never both); lifting always produces the compact form and lowering takes either. Read a byte list
/// through `list_size` and `to_bytes`, which answer the same for both forms.
struct Value {
  TypeKind kind = TypeKind::kBool;
  bool boolean = false;
  int64_t s = 0;
  uint64_t u = 0;
  float f32 = 0;
  double f64 = 0;
  char32_t ch = 0;
  std::string text;
  std::vector<Value> items;
  std::vector<uint8_t> bytes;
  uint32_t index = 0;
  uint32_t bits = 0;
  uint32_t handle = 0;
  /// Set when the host lowers the value itself (see Lowering); only lowering reads such a value.
  std::shared_ptr<const Lowering> lowering;

  static Value from_bool(bool v);
  /// A signed integer of `kind` (s8, s16, s32 or s64).
  static Value from_signed(TypeKind kind, int64_t v);
  /// An unsigned integer of `kind` (u8, u16, u32 or u64).
  static Value from_unsigned(TypeKind kind, uint64_t v);
  static Value from_f32(float v);
  static Value from_f64(double v);
  static Value from_char(char32_t v);
  static Value from_string(std::string v);
  /// A record, tuple or list.
  static Value from_items(TypeKind kind, std::vector<Value> items);
  /// A `list<u8>` in the compact form.
  static Value from_bytes(std::vector<uint8_t> bytes);
  static Value from_bytes(std::span<const uint8_t> bytes);
  static Value from_bytes(std::string_view bytes);
  /// A variant, option or result case with an optional payload; for enums use no payload.
  static Value from_case(TypeKind kind, uint32_t index, std::vector<Value> payload = {});
  static Value from_flags(uint32_t bits);
  /// An own or borrow handle.
  static Value from_handle(TypeKind kind, uint32_t handle);
  /// A value of `kind` that `lowering` writes into the guest.
  static Value lowered_by(TypeKind kind, std::shared_ptr<const Lowering> lowering);

  /// The number of elements of a list, in either form.
  size_t list_size() const { return items.empty() ? bytes.size() : items.size(); }
  /// The elements of a `list<u8>`, in either form (an element's `u` cut to 8 bits); moves the compact
  /// form out of an rvalue.
  std::vector<uint8_t> to_bytes() const&;
  std::vector<uint8_t> to_bytes() &&;
  /// The same bytes as chars, for hosts that handle bytes as strings.
  std::string to_byte_string() const;

  /// Equal values; the two forms of a byte list are equal when they hold the same bytes.
  bool operator==(const Value& other) const;
};

/// The values as a vector, moved in: a braced list would copy each one, payload trees included.
template <typename... Values>
std::vector<Value> value_list(Values&&... values) {
  std::vector<Value> out;
  out.reserve(sizeof...(values));
  (out.push_back(std::forward<Values>(values)), ...);
  return out;
}

}  // namespace tamso::wasm::component
