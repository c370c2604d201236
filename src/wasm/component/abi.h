#pragma once
// The canonical ABI: how component values are flattened into core values and laid out in linear memory.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/error.h"
#include "wasm/component/component.h"
#include "wasm/component/value.h"
#include "wasm/engine/engine.h"

namespace tamso::wasm::component::abi {

/// At most this many core parameters pass directly; more go through memory.
constexpr size_t kMaxFlatParams = 16;
/// At most this many core results return directly; more go through memory.
constexpr size_t kMaxFlatResults = 1;

/// Converts resource handles between the guest's handle indices and the host's representations.
class Handles {
 public:
  virtual ~Handles() = default;
  /// The guest gives up ownership of handle `index` (of type `type`, own); answers the representation.
  virtual Result<uint32_t> lift_own(const ValType& type, uint32_t index) = 0;
  /// The guest lends handle `index`; answers the representation.
  virtual Result<uint32_t> lift_borrow(const ValType& type, uint32_t index) = 0;
  /// Gives the guest ownership of `rep`; answers the new handle index.
  virtual Result<uint32_t> lower_own(const ValType& type, uint32_t rep) = 0;
  /// Lends `rep` to the guest for the current call; answers the handle index.
  virtual Result<uint32_t> lower_borrow(const ValType& type, uint32_t rep) = 0;
};

struct DeferredCopies;

/// What lifting and lowering need of the guest: its memory, allocator, string encoding and handles.
/// Any of the pointers may be null when the types at hand need none of them.
struct Guest {
  engine::Memory* memory = nullptr;
  engine::Function* realloc = nullptr;
  StringEncoding encoding = StringEncoding::kUtf8;
  Handles* handles = nullptr;
  /// Set when a call of `realloc` trapped or answered a bad pointer: the guest is then in an unknown state.
  bool realloc_failed = false;
  /// Makes many allocations with one call into the guest (see allocate_all): a helper module's function
  /// `allocate(n)` that calls `realloc` for the n (alignment, size) pairs in `requests` and stores each
  /// answer over its size. Null when unavailable.
  engine::Function* allocate_many = nullptr;
  engine::Memory* requests = nullptr;
  /// The memory's bytes as last fetched, used while `view_fresh`: every call into the guest (which may
  /// grow the memory) and every entry point of this layer clears it.
  std::span<uint8_t> view;
  bool view_fresh = false;
  /// Set while a call's arguments or result are lowered with `allocate_many` at hand: their strings,
  /// byte lists and self-lowering values are then allocated together once the whole value is laid out.
  DeferredCopies* deferred = nullptr;
  /// The instantiation's flag that is set while `realloc` or `allocate_many` runs: values are being
  /// lowered then, and a call out of the instance (an import) must trap.
  bool* lowering = nullptr;
  /// The string and list bytes copied to the host so far while lifting one call's values (its result,
  /// or a host function's arguments); call_lifted and call_lowered start it at zero.
  uint64_t lifted_bytes = 0;
};

/// The most string and list bytes the lifting of one call's values may copy to the host, counted over
/// the whole value tree: values that share one guest buffer are counted once each.
constexpr uint64_t kMaxLiftedBytes = uint64_t{64} << 20;
/// Whether `error` (or one of its causes) is the failure of a call's lifting past kMaxLiftedBytes.
bool exceeds_lifted_bytes(const Error& error);

/// Sets a guest's lowering flag for as long as it lives.
class LoweringScope {
 public:
  explicit LoweringScope(bool* flag) : flag_(flag), was_(flag && *flag) {
    if (flag_) *flag_ = true;
  }
  ~LoweringScope() {
    if (flag_) *flag_ = was_;
  }
  LoweringScope(const LoweringScope&) = delete;
  LoweringScope& operator=(const LoweringScope&) = delete;

 private:
  bool* flag_;
  bool was_;
};

/// The core types `type` flattens to.
std::vector<engine::ValType> flatten(const ValType& type);
/// Computes the layout of `type` and keeps it in the type: alignment << 32 | size.
uint64_t compute_layout(const ValType& type);
/// Byte size and alignment in linear memory.
inline uint32_t size_of(const ValType& type) {
  const uint64_t packed = type.layout.value.load(std::memory_order_relaxed);
  return static_cast<uint32_t>(packed ? packed : compute_layout(type));
}
inline uint32_t alignment_of(const ValType& type) {
  const uint64_t packed = type.layout.value.load(std::memory_order_relaxed);
  return static_cast<uint32_t>((packed ? packed : compute_layout(type)) >> 32);
}

/// The core signature of a lifted function (a core export called by the host), after the flattening limits.
engine::FuncType lifted_signature(const FuncType& type);
/// The core signature of a lowered function (a host function called by the guest), after the limits.
engine::FuncType lowered_signature(const FuncType& type);

/// Lowers `value` of `type` into flat core values, appended to `out`.
Result<void> lower_flat(Guest& guest, const ValType& type, const Value& value, std::vector<engine::Value>& out);
/// Lifts a value of `type` from flat core values, starting at `pos` (advanced past them).
Result<Value> lift_flat(Guest& guest, const ValType& type, std::span<const engine::Value> flat, size_t& pos);
/// Stores `value` of `type` at `ptr` in the guest's memory.
Result<void> store(Guest& guest, const ValType& type, const Value& value, uint32_t ptr);
/// Loads a value of `type` from `ptr` in the guest's memory.
Result<Value> load(Guest& guest, const ValType& type, uint32_t ptr);

// Pieces for host values that lower themselves (see Lowering), used from inside its functions.

/// A new allocation of `size` bytes aligned to `alignment`, from the guest's cabi_realloc.
Result<uint32_t> new_allocation(Guest& guest, uint32_t alignment, uint64_t size);
/// New allocations of the (alignment, size) pairs of `wanted`, in their order, as many calls of
/// new_allocation would make them; through `allocate_many` in one call into the guest when it is there.
Result<std::vector<uint32_t>> allocate_all(Guest& guest, std::span<const std::pair<uint32_t, uint64_t>> wanted);
/// While the allocations of a call's arguments or result are deferred (Guest::deferred): notes the
/// allocations `wanted`, made later with the call's others; the first one's pointer then goes to the
/// flat value at index `where` (`flat`) or to guest address `where`, after `write` has filled them.
/// False when nothing is deferred: the caller makes its allocations itself.
Result<bool> defer_allocations(Guest& g, std::span<const std::pair<uint32_t, uint64_t>> wanted, bool flat,
                               uint32_t where, std::function<Result<void>(std::span<const uint32_t>)> write);
/// Copies `bytes` to `ptr` in the guest's memory.
Result<void> write_bytes(Guest& guest, uint32_t ptr, std::span<const uint8_t> bytes);
/// Whether `text` may be passed as a string: strict UTF-8.
Result<void> check_text(std::string_view text);
/// A string copied into a new allocation in the guest's encoding; answers pointer and (tagged) length.
Result<std::pair<uint32_t, uint32_t>> store_text(Guest& guest, std::string_view text);
/// The bytes of a list<u8> copied into a new allocation; answers pointer and length.
Result<std::pair<uint32_t, uint32_t>> store_bytes(Guest& guest, std::span<const uint8_t> bytes);
/// Writes the `size` (1, 2, 4 or 8) low bytes of `value` at `ptr`, little-endian.
Result<void> write_int(Guest& guest, uint32_t ptr, uint64_t value, uint32_t size);
/// Where field `index` of a record or tuple of `type` lies, from the value's start.
uint32_t field_offset(const ValType& type, size_t index);

// Pieces for host readers of results (see Lifting), used from inside its functions; each checks
// what it reads against the guest's memory.

/// The `size` (1, 2, 4 or 8) bytes at `ptr` as a little-endian unsigned integer.
Result<uint64_t> read_int(Guest& guest, uint32_t ptr, uint32_t size);
/// The case index of a variant-like `type` at `ptr`, checked against its cases, and where its payload lies.
Result<std::pair<uint32_t, uint32_t>> load_case(Guest& guest, const ValType& type, uint32_t ptr);
/// The pointer and length of a list of `type` stored at `ptr`, its elements checked to lie in memory.
Result<std::pair<uint32_t, uint32_t>> load_list(Guest& guest, const ValType& type, uint32_t ptr);
/// The string stored at `ptr` (pointer and tagged length), decoded from the guest's encoding.
Result<std::string> load_text(Guest& guest, uint32_t ptr);
/// The bytes of the list<u8> stored at `ptr`.
Result<std::vector<uint8_t>> load_byte_list(Guest& guest, uint32_t ptr);

/// Calls the core function `callee`, lifted with `type`: lowers `args`, calls, lifts the result, then
/// runs `post_return` (if any) with the core results. `trapped` (if given) is set when the failure
/// happened inside or after the guest call, or in the guest's cabi_realloc while lowering the arguments,
/// where the component model makes the instance unusable.
Result<std::vector<Value>> call_lifted(Guest& guest, const FuncType& type, engine::Function& callee,
                                       engine::Function* post_return, std::span<const Value> args,
                                       bool* trapped = nullptr);
/// The same, the one result handed to `result`.
Result<void> call_lifted(Guest& guest, const FuncType& type, engine::Function& callee, engine::Function* post_return,
                         std::span<const Value> args, Lifting& result, bool* trapped = nullptr);

/// The host side of a lowered call: lifts the guest's core arguments, hands them to `call` and lowers
/// its results back into core results (or into the guest's return area).
Result<std::vector<engine::Value>> call_lowered(
    Guest& guest, const FuncType& type, std::span<const engine::Value> core_args,
    const std::function<Result<std::vector<Value>>(std::vector<Value>)>& call);

}  // namespace tamso::wasm::component::abi
