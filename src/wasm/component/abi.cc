// Follows the canonical ABI's definitions of flattening, sizes, alignment, lifting and lowering.
// Every guest pointer and length is checked before use: bad values from a guest are errors, not faults.

#include "wasm/component/abi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>

#include "support/try.h"
#include "wasm/component/type_print.h"

namespace tamso::wasm::component::abi {

namespace core = engine;
using CoreType = engine::ValType;

namespace {

// Set in the length of a string in the Latin-1-or-UTF-16 encoding when the characters are UTF-16;
// the low 31 bits then count 16-bit units. load_string strips it and store_string adds it, so
// 0x80000003 stands for three units, or six bytes.
constexpr uint32_t kUtf16Tag = 1u << 31;

// The member types of a type (fields or cases), viewed in place: lifting and lowering ask for them at
// every level of every value, so they must not allocate.
class Members {
 public:
  using At = const component::ValType* (*)(const component::ValType&, size_t);
  // Keeps a pointer to the type, not a copy, so the type must outlive this view. `at` is a plain
  // function pointer: the accessors in cases_of and fields_of capture nothing and get the type
  // passed back in at each lookup.
  Members(const component::ValType& t, size_t count, At at) : t_(&t), count_(count), at_(at) {}
  size_t size() const { return count_; }
  // Gives null for a case without a payload, so code that walks cases tests the pointer first. The
  // index is not checked here; lifting and lowering pass a discriminant through checked_case
  // before they use it.
  const component::ValType* operator[](size_t i) const { return at_(*t_, i); }

  // Points back at the Members it came from, which must stay alive for the whole loop; a range-for
  // over the temporary that cases_of returns does keep it alive. The comparison looks at the index
  // alone.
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
Members cases_of(const component::ValType& t) {
  // The index is the discriminant the guest sees: for an option 0 is none and 1 carries the
  // element, for a result 0 is ok and 1 is err. A kind outside these four yields a count of zero
  // and a null accessor, which must not be called.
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
Members fields_of(const component::ValType& t) {
  // Anything that is not a record is read as a tuple, so callers must have settled the kind first.
  if (t.kind == TypeKind::kRecord)
    return {t, t.fields.size(), [](const component::ValType& r, size_t i) { return r.fields[i].type.get(); }};
  return {t, t.types.size(), [](const component::ValType& r, size_t i) { return r.types[i].get(); }};
}

// Sized for the highest case index, not for the count: 256 cases use indices 0 to 255 and fit in
// one byte, while 257 need two. Layout, loading and storing must all go by this one rule, or
// payloads would be sought at the wrong offset.
uint32_t discriminant_size(size_t cases) { return cases <= 0x100 ? 1 : cases <= 0x10000 ? 2 : 4; }

// Rounds up to the next multiple: align_to(5, 4) is (5 + 3) / 4 * 4 = 8, and align_to(8, 4) stays
// 8. The alignment is a divisor and must not be 0.
uint32_t align_to(uint32_t ptr, uint32_t alignment) { return (ptr + alignment - 1) / alignment * alignment; }

// One bit per label in an integer of 1, 2 or 4 bytes: 8 labels take one byte and 9 take two. The
// result serves both as the size and as the alignment of a flags type.
uint32_t flags_size(size_t labels) { return labels <= 8 ? 1 : labels <= 16 ? 2 : 4; }

// Starts at 1, so a type in which no case has a payload, such as an enum, gets an alignment that
// changes nothing.
uint32_t max_case_alignment(const Members& cases) {
  uint32_t a = 1;
  for (auto* c : cases) if (c) a = std::max(a, alignment_of(*c));
  return a;
}

// Picks a core type whose slot can hold the bits of either case: i32 with f32 stays 32 bits wide
// as i32, and other mismatches become i64. Joining f32 with f64 thus gives i64. coerce_out puts a
// case's bits into such a slot and coerce_in takes them out.
CoreType join(CoreType a, CoreType b) {
  if (a == b) return a;
  if ((a == CoreType::kI32 && b == CoreType::kF32) || (a == CoreType::kF32 && b == CoreType::kI32)) return CoreType::kI32;
  return CoreType::kI64;
}

bool is_signed(TypeKind k) { return k == TypeKind::kS8 || k == TypeKind::kS16 || k == TypeKind::kS32 || k == TypeKind::kS64; }

// The default is meant for s64 and u64; it would answer 64 for a kind that is no integer as well,
// so callers pass integer kinds.
unsigned int_bits(TypeKind k) {
  switch (k) {
    case TypeKind::kS8: case TypeKind::kU8: return 8;
    case TypeKind::kS16: case TypeKind::kU16: return 16;
    case TypeKind::kS32: case TypeKind::kU32: return 32;
    default: return 64;
  }
}

}  // namespace

// ---- layout ----

std::vector<CoreType> flatten(const component::ValType& t) {
  // Plain recursion without a cache. packed_flat calls it when a type's cache is empty, and Flat
  // calls it for types too long to pack.
  switch (t.kind) {
    case TypeKind::kS64: case TypeKind::kU64: return {CoreType::kI64};
    case TypeKind::kF32: return {CoreType::kF32};
    case TypeKind::kF64: return {CoreType::kF64};
    case TypeKind::kString: return {CoreType::kI32, CoreType::kI32};
    case TypeKind::kList:
      // A fixed-length list has no pointer: its elements lie one after another in the flat values,
      // so three u64 elements give three i64. Without a fixed length the list is a pointer and a
      // count in two i32.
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
      // Slot i of the joined payload must serve each case that has a slot i. For a string case
      // beside an f64 case, {i32, i32} joined with {f64} gives {i64, i32}, and the discriminant
      // makes it {i32, i64, i32}. A shorter case leaves the remaining slots as the longer ones set
      // them.
      std::vector<CoreType> joined;
      for (auto* c : cases_of(t)) {
        if (!c) continue;
        auto part = flatten(*c);
        for (size_t i = 0; i < part.size(); ++i) {
          if (i < joined.size()) joined[i] = join(joined[i], part[i]);
          else joined.push_back(part[i]);
        }
      }
      // The discriminant goes in last because the joins above count payload slots from 0.
      joined.insert(joined.begin(), CoreType::kI32);
      return joined;
    }
    // Booleans, integers of up to 32 bits, chars, flags and handles each travel in one i32.
    default: return {CoreType::kI32};
  }
}

namespace {

// The flattened core types of a type, packed into the type's cache as 2 bits per type above a 6-bit
// count + 1; a type of more than kPackedFlat core types is marked long and flattened on every use.
constexpr size_t kPackedFlat = 29;
// Cannot collide with a packed count, which is at most 29 + 1 = 30 in the low six bits. 29 is the
// most that fits, since 6 + 2 * 29 = 64 bits.
constexpr uint64_t kLongFlat = 63;

// A cache entry of 0 means not computed yet; a computed one is at least 1, even for a type that
// flattens to nothing. Threads that race here work out the same value and store it as one word, so
// relaxed ordering is enough.
uint64_t packed_flat(const component::ValType& t) {
  uint64_t packed = t.flat.value.load(std::memory_order_relaxed);
  if (packed == 0) {
    auto types = flatten(t);
    if (types.size() > kPackedFlat) {
      packed = kLongFlat;
    } else {
      packed = types.size() + 1;
      // Entry i occupies bits 6 + 2i and 7 + 2i, so the numeric value of a core type must fit in
      // two bits. Flat's index operator reads it back with the same shift.
      for (size_t i = 0; i < types.size(); ++i) packed |= uint64_t{static_cast<uint8_t>(types[i])} << (6 + 2 * i);
    }
    t.flat.value.store(packed, std::memory_order_relaxed);
  }
  return packed;
}

// A view of a type's flattened core types that allocates nothing for the usual short ones.
class Flat {
 public:
  // For a long type the cache holds just the mark, so each Flat built from it flattens the type
  // again and keeps its own vector.
  explicit Flat(const component::ValType& t) : packed_(packed_flat(t)) {
    if ((packed_ & 63) == kLongFlat) long_ = flatten(t);
  }
  // The stored count is one too high, which is what lets 0 mean an empty cache.
  size_t size() const { return (packed_ & 63) == kLongFlat ? long_.size() : (packed_ & 63) - 1; }
  CoreType operator[](size_t i) const {
    if ((packed_ & 63) == kLongFlat) return long_[i];
    return static_cast<CoreType>((packed_ >> (6 + 2 * i)) & 3);
  }

 private:
  uint64_t packed_;
  std::vector<CoreType> long_;
};

// The number of core values of `params` together.
size_t flat_count(const std::vector<Field>& params) {
  // Both call directions compare this with kMaxFlatParams to choose between flat arguments and one
  // tuple in memory.
  size_t n = 0;
  for (const auto& p : params) n += Flat(*p.type).size();
  return n;
}

// Every value of a type asks for its layout at every level, so each type computes it once.
uint32_t compute_alignment(const component::ValType& t) {
  // Strings and variable-length lists align to 4, because their pointer and length are each an
  // i32. A variant-like type takes the larger of its discriminant and its payloads: 300 cases with
  // u8 payloads align to 2 because of the two-byte discriminant.
  switch (t.kind) {
    case TypeKind::kBool: case TypeKind::kS8: case TypeKind::kU8: return 1;
    case TypeKind::kS16: case TypeKind::kU16: return 2;
    case TypeKind::kS64: case TypeKind::kU64: case TypeKind::kF64: return 8;
    case TypeKind::kList: return t.length ? alignment_of(*t.element) : 4;
    case TypeKind::kRecord: case TypeKind::kTuple: {
      uint32_t a = 1;
      for (auto* f : fields_of(t)) a = std::max(a, alignment_of(*f));
      return a;
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      auto cases = cases_of(t);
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
      // Each field starts at its own alignment, and the total is padded to the record's, so that
      // neighbouring list elements stay aligned. For {u8, u32, u16} the running size is 1, then 4
      // + 4 = 8, then 10, padded to 12.
      uint32_t s = 0;
      for (auto* f : fields_of(t)) s = align_to(s, alignment_of(*f)) + size_of(*f);
      return align_to(s, compute_alignment(t));
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      auto cases = cases_of(t);
      // Reserves room for the largest payload, whichever case is live. An option of u64 has a
      // 1-byte discriminant padded to 8 and 8 bytes of payload, 16 in all.
      uint32_t s = align_to(discriminant_size(cases.size()), max_case_alignment(cases));
      uint32_t payload = 0;
      for (auto* c : cases) if (c) payload = std::max(payload, size_of(*c));
      return align_to(s + payload, compute_alignment(t));
    }
    case TypeKind::kFlags: return flags_size(t.labels.size());
    default: return 4;
  }
}

}  // namespace

// Packed as alignment << 32 | size: the alignment is never 0, so neither is a computed entry.
uint64_t compute_layout(const component::ValType& t) {
  // The record {u8, u32, u16} is kept as 4 in the upper half and 12 in the lower. Both halves
  // travel in one atomic word, so a reader cannot see an alignment without its size.
  const uint64_t packed = uint64_t{compute_alignment(t)} << 32 | compute_size(t);
  t.layout.value.store(packed, std::memory_order_relaxed);
  return packed;
}

namespace {

// Where a variant-like value's payload starts: after the discriminant, aligned to the largest case
// alignment. The type's own alignment is that or the discriminant's size, which the discriminant's end
// already meets, so the cached alignment gives the same offset without visiting every case.
uint32_t payload_offset(const component::ValType& t, uint32_t discriminant) {
  // For an option of u64 the discriminant ends at 1 and the payload starts at 8.
  return align_to(discriminant, alignment_of(t));
}

}  // namespace

namespace {

// Keeps declaration order, which the lifting and lowering of arguments follow when they walk the
// core values one by one.
std::vector<CoreType> flatten_all(const std::vector<Field>& params) {
  std::vector<CoreType> out;
  for (const auto& p : params) { auto part = flatten(*p.type); out.insert(out.end(), part.begin(), part.end()); }
  return out;
}

}  // namespace

// The core signature of a guest function that the host calls. Too many flat parameters collapse
// into one i32, the address of a tuple that lower_arguments fills. Too many flat results become
// one i32 that the guest returns, the address call_lifted loads the result from.
core::FuncType lifted_signature(const FuncType& type) {
  core::FuncType sig;
  sig.params = flatten_all(type.params);
  if (sig.params.size() > kMaxFlatParams) sig.params = {CoreType::kI32};
  if (type.result) sig.results = flatten(*type.result);
  if (sig.results.size() > kMaxFlatResults) sig.results = {CoreType::kI32};
  return sig;
}

// The core signature of a host function that the guest calls. It differs from lifted_signature in
// how a large result travels: here the guest passes the address to write to as one more i32 after
// the parameters, and the function returns nothing.
core::FuncType lowered_signature(const FuncType& type) {
  core::FuncType sig;
  sig.params = flatten_all(type.params);
  if (sig.params.size() > kMaxFlatParams) sig.params = {CoreType::kI32};
  if (type.result) sig.results = flatten(*type.result);
  if (sig.results.size() > kMaxFlatResults) {
    // Appended after the parameters were collapsed, so when both are too long the signature is the
    // tuple's address followed by the result's address.
    sig.params.push_back(CoreType::kI32);
    sig.results.clear();
  }
  return sig;
}

// ---- memory access ----

namespace {

// memory_range when the view is to be fetched or the range does not fit, kept out of its inlined path.
[[gnu::noinline]] Result<std::span<uint8_t>> fetch_memory_range(Guest& g, uint64_t ptr, uint64_t length) {
  // Refreshes the cached view if it is stale, then repeats the bounds check that memory_range
  // could not pass. A range that does not fit ends here even with a fresh view, which keeps the
  // building of the error out of the short path.
  if (!g.memory) return fail("The function needs a memory, and the component gave none");
  if (!g.view_fresh) {
    g.view = g.memory->data();
    g.view_fresh = true;
  }
  auto bytes = g.view;
  if (ptr + length > bytes.size())
    return fail("The guest pointer {} with length {} is outside its memory of {} bytes", ptr, length, bytes.size());
  return bytes.subspan(ptr, length);
}

// The `length` bytes at `ptr` in the guest's memory, checked to lie inside it.
inline Result<std::span<uint8_t>> memory_range(Guest& g, uint64_t ptr, uint64_t length) {
  // A call into the guest can grow and move its memory, so code that makes one clears view_fresh
  // and the next access fetches the view again. Returned spans must therefore not be used across
  // such a call. The sum is taken in 64 bits: pointer 0xFFFFFFF0 with length 0x20 gives
  // 0x100000010 and fails, where 32 bits would wrap to 0x10.
  if (g.view_fresh && ptr + length <= g.view.size()) [[likely]] return g.view.subspan(ptr, length);
  return fetch_memory_range(g, ptr, length);
}

// The span holds raw bytes with no promise of alignment for T on the host, so the value is copied
// out with memcpy and not read through a cast pointer. T must be trivially copyable.
template <typename T>
Result<T> read(Guest& g, uint32_t ptr) {
  auto range = TRY(memory_range(g, ptr, sizeof(T)));
  T v;
  std::memcpy(&v, range.data(), sizeof(T));
  return v;
}

template <typename T>
Result<void> write(Guest& g, uint32_t ptr, T v) {
  // The range is checked before the copy, so a value that does not fit leaves the memory
  // untouched.
  auto range = TRY(memory_range(g, ptr, sizeof(T)));
  std::memcpy(range.data(), &v, sizeof(T));
  return {};
}

// cabi_realloc(old_ptr, old_size, alignment, size), with the answer checked against the memory.
Result<uint32_t> reallocate(Guest& g, uint32_t old_ptr, uint32_t old_size, uint32_t alignment, uint64_t size) {
  // The guest's parameters are 32 bits wide, so a larger size has to fail here, before the cast
  // below would cut it short.
  if (size > UINT32_MAX) return fail("A value of {} bytes does not fit into guest memory", size);
  if (!g.realloc) return fail("The function needs cabi_realloc, and the component gave none");
  core::Value args[] = {core::Value::from_i32(static_cast<int32_t>(old_ptr)), core::Value::from_i32(static_cast<int32_t>(old_size)),
                        core::Value::from_i32(static_cast<int32_t>(alignment)), core::Value::from_i32(static_cast<int32_t>(size))};
  // Stays set if the call fails or its answer is refused, and is cleared at the end on success.
  // call_then reads it to tell a failure on the guest's side, reported as a trap, from a host
  // value that could not be lowered.
  g.realloc_failed = true;
  g.view_fresh = false;
  std::vector<core::Value> results;
  {
    // The scope covers the guest call alone; the checks of its answer run after it has ended.
    LoweringScope lowering(g.lowering);
    results = TRY_CONTEXT(g.realloc->call(args), "cabi_realloc failed");
  }
  if (results.size() != 1 || results[0].type != CoreType::kI32) return fail("cabi_realloc returned no pointer");
  auto ptr = static_cast<uint32_t>(results[0].i32);
  // Checked for a size of 0 as well: the pointer must then still be aligned and lie no further
  // than the end of the memory.
  if (ptr % alignment != 0) return fail("cabi_realloc returned the pointer {}, not aligned to {}", ptr, alignment);
  TRY(memory_range(g, ptr, size));
  g.realloc_failed = false;
  return ptr;
}

// An old pointer and old size of 0 are how cabi_realloc is asked for a new block.
Result<uint32_t> allocate(Guest& g, uint32_t alignment, uint64_t size) { return reallocate(g, 0, 0, alignment, size); }

}  // namespace

// Allocations laid out but not yet made, all made with one call into the guest: each job's first
// pointer goes at its slot (an index into the flat values being built, or a guest address), then its
// bytes are copied there or its `write` fills its allocations.
struct DeferredCopies {
  struct Job {
    bool flat;
    uint32_t where;
    size_t first, count;  ///< its allocations in `wanted`
    // A view of the host value's own storage, not a copy, so that value must stay alive and
    // unchanged until lower_deferred has filled the allocations. Left empty when `write` is given.
    std::span<const uint8_t> bytes;
    std::function<Result<void>(std::span<const uint32_t>)> write;
    size_t argument;  ///< 1-based, of a call's flat arguments; 0 elsewhere
  };
  // Alignment and size of each allocation, in the order in which allocate_all returns the
  // pointers. Jobs refer to entries by index, so entries may only be appended.
  std::vector<std::pair<uint32_t, uint64_t>> wanted;
  std::vector<Job> jobs;
  // lower_arguments sets this before each flat argument, and jobs copy it, so that a later failure
  // of the batch can name an argument.
  size_t argument = 0;
};

namespace {

// Records a copy of `bytes` whose pointer is the flat value at `where` or is stored at guest address
// `where`; false when allocations are made one by one instead.
Result<bool> defer_copy(Guest& g, std::span<const uint8_t> bytes, bool flat, uint32_t where) {
  // False tells the caller to take the immediate path through store_string or store_list; nothing
  // has been recorded then.
  if (!g.deferred) return false;
  if (bytes.size() > UINT32_MAX) return fail("A value of {} bytes does not fit into guest memory", bytes.size());
  DeferredCopies& d = *g.deferred;
  // `first` is the length of `wanted` before this job's entry is added, so the job has to be
  // pushed before the entry.
  d.jobs.push_back({flat, where, d.wanted.size(), 1, bytes, nullptr, d.argument});
  d.wanted.emplace_back(1, bytes.size());
  return true;
}

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// ---- strings ----

void append_utf8(std::string& out, char32_t c) {
  // Writes the shortest form and checks nothing, so callers pass Unicode scalar values. U+00E9
  // takes the two-byte branch: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
  if (c < 0x80) out += static_cast<char>(c);
  else if (c < 0x800) { out += static_cast<char>(0xc0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3f)); }
  else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

// Decodes strict UTF-8 (no overlongs, surrogates or values above U+10FFFF) into `out`, or only checks
// it when `out` is null.
Result<void> decode_utf8(std::string_view text, std::vector<char32_t>* out) {
  for (size_t i = 0; i < text.size();) {
    // ASCII bytes take this short path and skip the multi-byte work below.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      if (out) out->push_back(static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    auto b = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the sequence length: 110 means 2, 1110 means 3 and 11110
    // means 4. Other bytes, such as a stray continuation byte, give 0 and fail, as does a sequence
    // cut off by the end of the text.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return fail("The string is not valid UTF-8 at byte {}", i);
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1f) : n == 3 ? (b & 0x0f) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
      auto cont = static_cast<unsigned char>(text[i + k]);
      if ((cont >> 6) != 2) return fail("The string is not valid UTF-8 at byte {}", i);
      c = (c << 6) | (cont & 0x3f);
    }
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin holds the smallest code point that needs n bytes, which refuses overlong forms: C0 80
    // decodes to 0 with n = 2, below 0x80. Surrogates are refused even when the bit pattern is
    // well formed.
    if (c < kMin[n] || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
      return fail("The string is not valid UTF-8 at byte {}", i);
    if (out) out->push_back(c);
    i += n;
  }
  return {};
}

Result<std::vector<char32_t>> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  TRY(decode_utf8(text, &out));
  return out;
}

Result<std::string> decode_utf16(std::span<const uint8_t> bytes) {
  std::string out;
  // Units are read low byte first. An odd byte at the end would be left out, but load_string
  // passes twice the number of units, so the length is even.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t unit = bytes[i] | (bytes[i + 1] << 8);
    if (unit >= 0xd800 && unit <= 0xdbff) {
      // The second half occupies the bytes i + 2 and i + 3; without them the high surrogate is the
      // last unit and has no partner.
      if (i + 3 >= bytes.size()) return fail("The string is not valid UTF-16: a surrogate is unpaired");
      char32_t low = bytes[i + 2] | (bytes[i + 3] << 8);
      if (low < 0xdc00 || low > 0xdfff) return fail("The string is not valid UTF-16: a surrogate is unpaired");
      // Each half carries ten bits of the distance above 0x10000: D83D DE00 gives 0x10000 + 0xF400
      // + 0x200 = 0x1F600. The extra step of 2 below skips the low half.
      unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
      i += 2;
    } else if (unit >= 0xdc00 && unit <= 0xdfff) {
      return fail("The string is not valid UTF-16: a surrogate is unpaired");
    }
    append_utf8(out, unit);
  }
  return out;
}

// The longest string or list, in bytes, that a call may pass: checked before any memory is read or any
// host memory allocated, so that a hostile length fails at once even in a guest with a large memory.
constexpr uint64_t kMaxByteLength = (uint64_t{1} << 28) - 1;

Result<void> check_byte_length(uint64_t bytes, const char* what) {
  // The count is taken in 64 bits, so callers widen before they multiply an element size by a
  // length.
  if (bytes > kMaxByteLength)
    return fail("A {} of {} bytes is longer than the {} bytes a call may pass", what, bytes, kMaxByteLength);
  return {};
}

// Also the mark by which exceeds_lifted_bytes recognises this error: it compares the start of the
// message, so count_lifted's text must go on beginning with these words.
constexpr std::string_view kLiftedBytesFailure = "The values lifted from one call come to more than the";

// Counts `bytes` more copied to the host for the call being lifted, failing past kMaxLiftedBytes.
Result<void> count_lifted(Guest& g, uint64_t bytes) {
  // The sum runs over a whole call; call_then and call_lowered reset it to 0. Nested data is
  // charged at each level: a variable-length list of two 5-byte UTF-8 strings costs 2 * 8 bytes
  // for the pointer and length pairs and 10 for the text, 26 in all.
  g.lifted_bytes += bytes;
  if (g.lifted_bytes > kMaxLiftedBytes)
    return fail("{} {} bytes (64 MiB) of strings and lists one call may bring to the host", kLiftedBytesFailure,
                kMaxLiftedBytes);
  return {};
}

Result<std::string> load_string(Guest& g, uint32_t ptr, uint32_t tagged_length) {
  StringEncoding encoding = g.encoding;
  uint32_t units = tagged_length;
  // In this encoding the length carries a tag. With the bit set the text is UTF-16 and the rest
  // counts 16-bit units; otherwise it is Latin-1 at one byte per character.
  if (encoding == StringEncoding::kLatin1Utf16) {
    encoding = tagged_length & kUtf16Tag ? StringEncoding::kUtf16 : StringEncoding::kLatin1Utf16;
    units = tagged_length & ~kUtf16Tag;
  }
  const uint64_t byte_length = encoding == StringEncoding::kUtf16 ? uint64_t{units} * 2 : uint64_t{units};
  // The size limit, the bounds and the call's running total are settled before any text is copied
  // to the host.
  TRY(check_byte_length(byte_length, "string"));
  TRY(memory_range(g, ptr, byte_length));
  TRY(count_lifted(g, byte_length));
  if (encoding == StringEncoding::kUtf8) {
    auto bytes = TRY(memory_range(g, ptr, units));
    // Copied first and checked afterwards, so the bytes that were checked are the very bytes that
    // are returned.
    std::string text(bytes.begin(), bytes.end());
    TRY(decode_utf8(text, nullptr));
    return text;
  }
  if (encoding == StringEncoding::kUtf16) {
    if (ptr % 2) return fail("A UTF-16 string pointer {} is not aligned to 2", ptr);
    return decode_utf16(TRY(memory_range(g, ptr, uint64_t{units} * 2)));
  }
  // What remains is Latin-1. Its pointer must be even too, because a string in this encoding may
  // equally hold UTF-16. Each byte is its own code point, so 0xE9 becomes the two bytes C3 A9 and
  // the host's text can reach twice the guest's length.
  if (ptr % 2) return fail("A Latin-1 string pointer {} is not aligned to 2", ptr);
  std::string out;
  for (uint8_t b : TRY(memory_range(g, ptr, units))) append_utf8(out, b);
  return out;
}

std::vector<uint16_t> utf16_units(const std::vector<char32_t>& code_points) {
  std::vector<uint16_t> units;
  units.reserve(code_points.size());
  for (char32_t c : code_points) {
    if (c < 0x10000) { units.push_back(static_cast<uint16_t>(c)); continue; }
    // U+1F600 leaves 0xF600 here: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
    // give DE00.
    c -= 0x10000;
    units.push_back(static_cast<uint16_t>(0xd800 + (c >> 10)));
    units.push_back(static_cast<uint16_t>(0xdc00 + (c & 0x3ff)));
  }
  return units;
}

Result<void> write_utf16(Guest& g, uint32_t ptr, const std::vector<uint16_t>& units) {
  // The whole range is checked once, after which the units are written low byte first, the order
  // decode_utf16 reads.
  auto range = TRY(memory_range(g, ptr, uint64_t{units.size()} * 2));
  for (size_t i = 0; i < units.size(); ++i) {
    range[2 * i] = units[i] & 0xff;
    range[2 * i + 1] = units[i] >> 8;
  }
  return {};
}

// Answers pointer and (tagged) length. The host's strings are UTF-8; the allocations follow the
// canonical ABI's transcoding from UTF-8: a worst-case guess first, then a shrinking reallocation.
Result<std::pair<uint32_t, uint32_t>> store_string(Guest& g, std::string_view text) {
  uint64_t source_units = text.size();
  if (g.encoding == StringEncoding::kUtf8) {
    // Checked before the guest is asked for memory, so malformed text costs no allocation and does
    // not count as a failure of cabi_realloc.
    TRY(decode_utf8(text, nullptr));
    uint32_t ptr = TRY(allocate(g, 1, source_units));
    auto range = TRY(memory_range(g, ptr, source_units));
    std::memcpy(range.data(), text.data(), text.size());
    return std::pair{ptr, static_cast<uint32_t>(text.size())};
  }
  auto code_points = TRY(decode_utf8(text));
  if (g.encoding == StringEncoding::kUtf16) {
    // UTF-8 text needs at most one 16-bit unit per byte, so two bytes per source byte suffice. The
    // single character U+00E9 is 2 bytes long: the guess is 4, its one unit needs 2, and the block
    // is shrunk from 4 to 2. ASCII text needs no shrinking.
    uint64_t worst = 2 * source_units;
    uint32_t ptr = TRY(allocate(g, 2, worst));
    auto units = utf16_units(code_points);
    uint64_t size = uint64_t{units.size()} * 2;
    // The block may move, so the new pointer replaces the old one. reallocate also marks the view
    // stale, and write_utf16 looks up its range afterwards.
    if (size < worst) ptr = TRY(reallocate(g, ptr, static_cast<uint32_t>(worst), 2, size));
    TRY(write_utf16(g, ptr, units));
    return std::pair{ptr, static_cast<uint32_t>(units.size())};
  }
  // Latin-1 when every character fits, else UTF-16 with the tag bit set.
  uint32_t ptr = TRY(allocate(g, 2, source_units));
  // UTF-8 uses at least one byte per character, so the block of source_units bytes is large enough
  // for Latin-1. The length is returned without the tag, which is how load_string tells this form
  // apart.
  if (std::all_of(code_points.begin(), code_points.end(), [](char32_t c) { return c < 0x100; })) {
    uint64_t size = code_points.size();
    if (size < source_units) ptr = TRY(reallocate(g, ptr, static_cast<uint32_t>(source_units), 2, size));
    auto range = TRY(memory_range(g, ptr, size));
    for (size_t i = 0; i < code_points.size(); ++i) range[i] = static_cast<uint8_t>(code_points[i]);
    return std::pair{ptr, static_cast<uint32_t>(size)};
  }
  uint64_t worst = 2 * source_units;
  // The block grows to the UTF-16 worst case and is cut back after encoding. The euro sign is 3
  // bytes in UTF-8: allocate 3, grow to 6, shrink to 2, and return the length 1 with the tag,
  // 0x80000001.
  ptr = TRY(reallocate(g, ptr, static_cast<uint32_t>(source_units), 2, worst));
  auto units = utf16_units(code_points);
  uint64_t size = uint64_t{units.size()} * 2;
  if (size < worst) ptr = TRY(reallocate(g, ptr, static_cast<uint32_t>(worst), 2, size));
  TRY(write_utf16(g, ptr, units));
  return std::pair{ptr, static_cast<uint32_t>(units.size()) | kUtf16Tag};
}

// Such a list may be carried in `bytes` or in `items`, so the shortcuts that copy bytes also test
// that `items` is empty.
bool is_byte_list(const component::ValType& t) { return t.kind == TypeKind::kList && t.element->kind == TypeKind::kU8; }

Result<void> expect_kind(const component::ValType& type, const Value& value) {
  // Lowering reads the member of Value that belongs to the type's kind, so a mismatch has to stop
  // here. `bytes` may be filled for a list of u8 alone, and not together with `items`.
  if (value.kind != type.kind)
    return fail("A {} value was given for the type {}", to_string(value.kind), to_string(type));
  if (!value.bytes.empty() && (!is_byte_list(type) || !value.items.empty()))
    return fail("A byte list was given for the type {}", to_string(type));
  return {};
}

// A list<u8> of the compact form: one copy out of the guest's memory.
Result<Value> load_bytes(Guest& g, uint32_t ptr, uint32_t length) {
  TRY(check_byte_length(length, "list"));
  auto range = TRY(memory_range(g, ptr, length));
  TRY(count_lifted(g, length));
  return Value::from_bytes(std::vector<uint8_t>(range.begin(), range.end()));
}

Result<char32_t> checked_char(uint32_t c) {
  // 0x110000 is one past the last code point. Both directions use this check, so neither side can
  // pass on a surrogate as a char.
  if (c >= 0x110000 || (c >= 0xd800 && c <= 0xdfff)) return fail("The value {} is not a Unicode scalar value", c);
  return static_cast<char32_t>(c);
}

Result<uint32_t> checked_case(uint32_t index, size_t cases, const component::ValType& type) {
  // The result is used to index a Members view, which has no bounds check of its own.
  if (index >= cases) return fail("The discriminant {} is out of range for {}", index, to_string(type));
  return index;
}

// Shifting a 64-bit value by 64 is undefined in C++, so the full width is handled apart.
uint64_t mask_bits(unsigned bits) { return bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1; }

Value int_value(TypeKind kind, uint64_t raw) {
  unsigned bits = int_bits(kind);
  // The guest may leave other bits above the type's width, and they are dropped: 0x1FF taken as u8
  // is 255. For a signed kind the sign bit is then moved to the top and shifted back down: 0xFF as
  // s8 goes through a shift of 56 both ways and becomes -1.
  raw &= mask_bits(bits);
  if (is_signed(kind)) {
    int64_t v = bits == 64 ? static_cast<int64_t>(raw) : static_cast<int64_t>(raw << (64 - bits)) >> (64 - bits);
    return Value::from_signed(kind, v);
  }
  return Value::from_unsigned(kind, raw);
}

Result<uint64_t> int_raw(const component::ValType& type, const Value& value) {
  unsigned bits = int_bits(type.kind);
  // The range is that of the declared type, -128 to 127 for s8. A negative value comes back
  // sign-extended to 64 bits and the caller's cast keeps the low part, so -1 is stored as 0xFF in
  // one byte and passed as -1 in a flat i32.
  if (is_signed(type.kind)) {
    int64_t lo = bits == 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
    int64_t hi = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
    if (value.s < lo || value.s > hi) return fail("The value {} does not fit into {}", value.s, to_string(type));
    return static_cast<uint64_t>(value.s);
  }
  if (value.u > mask_bits(bits)) return fail("The value {} does not fit into {}", value.u, to_string(type));
  return value.u;
}

// Reinterprets a flat value taken from a joined variant slot as the type the case wants.
core::Value coerce_in(core::Value have, CoreType want) {
  if (have.type == want) return have;
  // A slot differs from the wanted type where join widened it, and is then i32 or i64. The bits
  // are reinterpreted, not converted: an i64 slot that holds an f32 gives up its low 32 bits, and
  // 0x3F800000 becomes 1.0.
  uint64_t bits = have.type == CoreType::kI64 ? static_cast<uint64_t>(have.i64) : static_cast<uint32_t>(have.i32);
  switch (want) {
    case CoreType::kI32: return core::Value::from_i32(static_cast<int32_t>(bits));
    case CoreType::kF32: return core::Value::from_f32(std::bit_cast<float>(static_cast<uint32_t>(bits)));
    case CoreType::kF64: return core::Value::from_f64(std::bit_cast<double>(bits));
    case CoreType::kI64: return core::Value::from_i64(static_cast<int64_t>(bits));
  }
  return have;
}

core::Value coerce_out(core::Value have, CoreType want) {
  // The reverse of coerce_in. It moves the bit pattern and does not round or convert the number,
  // so the f32 1.0 becomes 0x3F800000; a 32-bit value is zero-extended in an i64 slot.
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

// Fills the variant slots that the chosen case does not use.
core::Value zero(CoreType t) {
  switch (t) {
    case CoreType::kI32: return core::Value::from_i32(0);
    case CoreType::kI64: return core::Value::from_i64(0);
    case CoreType::kF32: return core::Value::from_f32(0);
    case CoreType::kF64: return core::Value::from_f64(0);
  }
  return {};
}

Result<core::Value> next(std::span<const core::Value> flat, size_t& pos, CoreType want) {
  // The bound is tested for each value, so a type that needs more core values than were passed
  // ends in an error. `pos` has already moved on when the type check below fails, so it is of no
  // use after an error.
  if (pos >= flat.size()) return fail("Too few core values for the lifted type");
  core::Value v = flat[pos++];
  if (v.type != want) return fail("A core value is {}, the type needs {}", engine::to_string(v.type), engine::to_string(want));
  return v;
}

// Without a handle table the shared object `none` answers, so a resource type ends in an ordinary
// error. The object has no state, which is why guests can share it.
Handles& handles_of(Guest& g) {
  static struct NoHandles final : Handles {
    Result<uint32_t> lift_own(const component::ValType&, uint32_t) override { return fail("Resources are not available here"); }
    Result<uint32_t> lift_borrow(const component::ValType&, uint32_t) override { return fail("Resources are not available here"); }
    Result<uint32_t> lower_own(const component::ValType&, uint32_t) override { return fail("Resources are not available here"); }
    Result<uint32_t> lower_borrow(const component::ValType&, uint32_t) override { return fail("Resources are not available here"); }
  } none;
  return g.handles ? *g.handles : none;
}

}  // namespace

// ---- flat ----

namespace {

// The recursive forms of the four public functions, which start from a fresh memory view instead.
Result<void> lower_value(Guest& g, const component::ValType& t, const Value& v, std::vector<core::Value>& out);
Result<Value> lift_value(Guest& g, const component::ValType& t, std::span<const core::Value> flat, size_t& pos);
Result<void> store_value(Guest& g, const component::ValType& t, const Value& v, uint32_t ptr);
Result<Value> load_value(Guest& g, const component::ValType& t, uint32_t ptr);

}  // namespace


namespace {

// A list of variable length copied into a new guest allocation; answers its pointer and length.
Result<std::pair<uint32_t, uint32_t>> store_list(Guest& g, const component::ValType& t, const Value& v) {
  // The compact form is a single copy. An empty list of u8 comes this way too, and the guest is
  // still asked for 0 bytes so that the returned pointer is one it gave.
  if (is_byte_list(t) && v.items.empty()) {
    uint32_t ptr = TRY(allocate(g, 1, v.bytes.size()));
    if (!v.bytes.empty()) std::memcpy(TRY(memory_range(g, ptr, v.bytes.size())).data(), v.bytes.data(), v.bytes.size());
    return std::pair{ptr, static_cast<uint32_t>(v.bytes.size())};
  }
  // size_of includes the tail padding, so element i lies at ptr + i * elem and is aligned. Storing
  // an element can call the guest again for nested strings, which is why an address is kept here
  // and not a span.
  uint32_t elem = size_of(*t.element);
  uint32_t ptr = TRY(allocate(g, alignment_of(*t.element), uint64_t{elem} * v.items.size()));
  for (size_t i = 0; i < v.items.size(); ++i) TRY(store_value(g, *t.element, v.items[i], ptr + static_cast<uint32_t>(i) * elem));
  return std::pair{ptr, static_cast<uint32_t>(v.items.size())};
}

}  // namespace

namespace {

Result<void> lower_value(Guest& g, const component::ValType& t, const Value& v, std::vector<core::Value>& out) {
  // A value that lowers itself is not checked against the type here: it gets the type and appends
  // its own flat values.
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
      // The text is checked now because lower_deferred later makes a bare copy. In the other
      // encodings the length is known only after transcoding, so those strings are allocated and
      // written at once.
      if (g.deferred && g.encoding == StringEncoding::kUtf8) {
        TRY(decode_utf8(v.text, nullptr));
        // The index is taken before anything is pushed, so it names the 0 below, which
        // lower_deferred replaces with the real pointer. The length is already final.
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
        if (v.list_size() != *t.length) return fail("A list of {} elements was given for {}", v.list_size(), to_string(t));
        // One of these two loops at most has anything to do, since expect_kind refuses a value
        // with both members filled.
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
      TRY(checked_case(v.index, cases.size(), t));
      // joined[0] is the discriminant, so payload slot k has the type joined[k + 1].
      Flat joined(t);
      out.push_back(core::Value::from_i32(static_cast<int32_t>(v.index)));
      // The payload goes straight into `out`, then is widened to the joined types and padded.
      const size_t start = out.size();
      if (cases[v.index]) {
        if (v.items.size() != 1) return fail("The case {} of {} needs a payload", v.index, to_string(t));
        TRY(lower_value(g, *cases[v.index], v.items[0], out));
      }
      // Take a string case beside an f64 case, joined as {i32, i64, i32}. Lowering 1.0 appends one
      // f64, which turns into an i64 with the same bits, and the third slot is filled with an i32
      // of 0. The placeholder of a deferred pointer can be widened here as well, and
      // lower_deferred respects that.
      for (size_t i = 1; i < joined.size(); ++i) {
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

Result<Value> lift_value(Guest& g, const component::ValType& t, std::span<const core::Value> flat, size_t& pos) {
  auto i32 = [&]() -> Result<uint32_t> { return static_cast<uint32_t>(TRY(next(flat, pos, CoreType::kI32)).i32); };
  switch (t.kind) {
    // Any nonzero value counts as true; the guest need not send exactly 1.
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
      // Each byte of a fixed-length list has an i32 slot of its own, of which the low eight bits
      // are kept.
      if (t.length && is_byte_list(t)) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < *t.length; ++i) bytes.push_back(static_cast<uint8_t>(TRY(i32())));
        return Value::from_bytes(std::move(bytes));
      }
      if (t.length) {
        for (uint32_t i = 0; i < *t.length; ++i) items.push_back(TRY(lift_value(g, *t.element, flat, pos)));
        return Value::from_items(TypeKind::kList, std::move(items));
      }
      uint32_t ptr = TRY(i32());
      uint32_t length = TRY(i32());
      if (is_byte_list(t)) return load_bytes(g, ptr, length);
      uint32_t elem = size_of(*t.element);
      uint32_t align = alignment_of(*t.element);
      if (ptr % align) return fail("A list pointer {} is not aligned to {}", ptr, align);
      // Multiplied in 64 bits: an element size of 16 with a length of 0x10000000 would wrap to 0
      // in 32 bits and pass the limit.
      TRY(check_byte_length(uint64_t{elem} * length, "list"));
      TRY(memory_range(g, ptr, uint64_t{elem} * length));
      TRY(count_lifted(g, uint64_t{elem} * length));
      items.reserve(length);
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
      // `pos` is already past the discriminant, which `joined` counts, hence the minus 1. `end` is
      // where the next value starts, whichever case is live.
      size_t end = pos + joined.size() - 1;
      if (end > flat.size()) return fail("Too few core values for the lifted type");
      std::vector<Value> payload;
      if (cases[index]) {
        // Compares what the case wants with what the slots hold. If the join widened one of them,
        // the case's values are first copied out through coerce_in and lifted from that copy with
        // a position of their own.
        Flat wanted(*cases[index]);
        bool same = true;
        for (size_t k = 0; k < wanted.size() && same; ++k) same = flat[pos + k].type == wanted[k];
        if (same) {
          // The slots already hold the case's types: lift in place.
          size_t inner = pos;
          payload.push_back(TRY(lift_value(g, *cases[index], flat.first(pos + wanted.size()), inner)));
        } else {
          std::vector<core::Value> coerced;
          for (size_t k = 0; k < wanted.size(); ++k) coerced.push_back(coerce_in(flat[pos + k], wanted[k]));
          size_t inner = 0;
          payload.push_back(TRY(lift_value(g, *cases[index], coerced, inner)));
        }
      }
      // Skips the slots that a short case leaves unused; otherwise the next field would be lifted
      // from them.
      pos = end;
      return Value::from_case(t.kind, index, std::move(payload));
    }
    case TypeKind::kFlags: {
      uint32_t bits = TRY(i32());
      // Bits beyond the declared labels are dropped, so three labels keep the mask 7. Shifting by
      // 32 would be undefined, hence the separate branch.
      uint32_t mask = t.labels.size() >= 32 ? ~0u : (1u << t.labels.size()) - 1;
      return Value::from_flags(bits & mask);
    }
    case TypeKind::kOwn: return Value::from_handle(TypeKind::kOwn, TRY(handles_of(g).lift_own(t, TRY(i32()))));
    case TypeKind::kBorrow: return Value::from_handle(TypeKind::kBorrow, TRY(handles_of(g).lift_borrow(t, TRY(i32()))));
    default: return fail("The type {} cannot cross the boundary", to_string(t));
  }
}

// ---- memory ----

Result<void> store_value(Guest& g, const component::ValType& t, const Value& v, uint32_t ptr) {
  // A value that stores itself gets the same alignment check as the others but no check of its
  // kind.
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
      // These steps must match compute_size and field_offset. `ptr` is aligned to the strictest
      // field, so an aligned offset gives an aligned address for each field.
      uint32_t offset = 0;
      for (size_t i = 0; i < fields.size(); ++i) {
        offset = align_to(offset, alignment_of(*fields[i]));
        TRY(store_value(g, *fields[i], v.items[i], ptr + offset));
        offset += size_of(*fields[i]);
      }
      return {};
    }
    case TypeKind::kVariant: case TypeKind::kEnum: case TypeKind::kOption: case TypeKind::kResult: {
      auto cases = cases_of(t);
      TRY(checked_case(v.index, cases.size(), t));
      // The discriminant and the live payload are written; the padding between them and the unused
      // rest of the payload area keep whatever the memory held.
      uint32_t disc = discriminant_size(cases.size());
      if (disc == 1) TRY(write<uint8_t>(g, ptr, static_cast<uint8_t>(v.index)));
      else if (disc == 2) TRY(write<uint16_t>(g, ptr, static_cast<uint16_t>(v.index)));
      else TRY(write<uint32_t>(g, ptr, v.index));
      if (!cases[v.index]) return {};
      if (v.items.size() != 1) return fail("The case {} of {} needs a payload", v.index, to_string(t));
      return store_value(g, *cases[v.index], v.items[0], ptr + payload_offset(t, disc));
    }
    default: {
      // A fixed-length list lies in place at `ptr`, with neither pointer nor length in memory.
      if (t.kind == TypeKind::kList && t.length) {
        if (v.list_size() != *t.length) return fail("A list of {} elements was given for {}", v.list_size(), to_string(t));
        if (!v.bytes.empty()) {
          std::memcpy(TRY(memory_range(g, ptr, v.bytes.size())).data(), v.bytes.data(), v.bytes.size());
          return {};
        }
        uint32_t elem = size_of(*t.element);
        for (uint32_t i = 0; i < *t.length; ++i) TRY(store_value(g, *t.element, v.items[i], ptr + i * elem));
        return {};
      }
      if (t.kind == TypeKind::kString || t.kind == TypeKind::kList) {
        const bool text = t.kind == TypeKind::kString;
        if (g.deferred && (text ? g.encoding == StringEncoding::kUtf8 : is_byte_list(t) && v.items.empty())) {
          if (text) TRY(decode_utf8(v.text, nullptr));
          const auto bytes = text ? bytes_of(v.text) : std::span<const uint8_t>(v.bytes);
          // The length is final and goes into the second word now. The first word gets 0 until
          // lower_deferred knows the address and writes it there.
          TRY(write<uint32_t>(g, ptr + 4, static_cast<uint32_t>(bytes.size())));
          if (TRY(defer_copy(g, bytes, false, ptr))) return write<uint32_t>(g, ptr, 0);
        }
        // Made before either word is written, because it can call into the guest. The writes below
        // go through memory_range, which fetches the view again if that call made it stale.
        auto [data_ptr, length] = t.kind == TypeKind::kString ? TRY(store_string(g, v.text)) : TRY(store_list(g, t, v));
        TRY(write<uint32_t>(g, ptr, data_ptr));
        return write<uint32_t>(g, ptr + 4, length);
      }
      // Handles: their flat form, one i32.
      std::vector<core::Value> flat;
      flat.reserve(2);
      // Handles go through lower_value, so the handle table is asked in one place for both the
      // flat and the stored form.
      TRY(lower_value(g, t, v, flat));
      for (size_t i = 0; i < flat.size(); ++i) TRY(write<int32_t>(g, ptr + 4 * static_cast<uint32_t>(i), flat[i].i32));
      return {};
    }
  }
}

Result<Value> load_value(Guest& g, const component::ValType& t, uint32_t ptr) {
  // Tested at each level, since `ptr` may be a number the guest supplied.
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
      uint32_t bits = size == 1 ? TRY(read<uint8_t>(g, ptr)) : size == 2 ? TRY(read<uint16_t>(g, ptr)) : TRY(read<uint32_t>(g, ptr));
      uint32_t mask = t.labels.size() >= 32 ? ~0u : (1u << t.labels.size()) - 1;
      return Value::from_flags(bits & mask);
    }
    case TypeKind::kRecord: case TypeKind::kTuple: {
      std::vector<Value> items;
      uint32_t offset = 0;
      for (auto* f : fields_of(t)) {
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
      TRY(checked_case(index, cases.size(), t));
      std::vector<Value> payload;
      if (cases[index]) payload.push_back(TRY(load_value(g, *cases[index], ptr + payload_offset(t, disc))));
      return Value::from_case(t.kind, index, std::move(payload));
    }
    default: {
      // The bytes lie in place, so `ptr` is the data itself and the count comes from the type.
      if (t.kind == TypeKind::kList && t.length && is_byte_list(t)) return load_bytes(g, ptr, *t.length);
      if (t.kind == TypeKind::kList && t.length) {
        std::vector<Value> items;
        uint32_t elem = size_of(*t.element);
        for (uint32_t i = 0; i < *t.length; ++i) items.push_back(TRY(load_value(g, *t.element, ptr + i * elem)));
        return Value::from_items(TypeKind::kList, std::move(items));
      }
      // Strings, lists and handles: at most two i32s, read into place.
      std::array<core::Value, 2> flat{};
      // size_of is 8 for a string or variable-length list and 4 for a handle, which gives two
      // words or one. lift_value then treats them as flat values and follows the pointer with all
      // its checks.
      const uint32_t count = std::min<uint32_t>(size_of(t) / 4, flat.size());
      for (uint32_t i = 0; i < count; ++i) flat[i] = core::Value::from_i32(TRY(read<int32_t>(g, ptr + 4 * i)));
      size_t pos = 0;
      return lift_value(g, t, std::span<const core::Value>(flat.data(), count), pos);
    }
  }
}

}  // namespace

Result<void> lower_flat(Guest& g, const component::ValType& t, const Value& v, std::vector<core::Value>& out) {
  g.view_fresh = false;
  // Values that lower themselves pass flat values of their own: nothing is deferred inside.
  DeferredCopies* const deferred = std::exchange(g.deferred, nullptr);
  auto done = lower_value(g, t, v, out);
  // Put back after a failure as well, which is why the outcome is held in `done` and not passed
  // through TRY.
  g.deferred = deferred;
  return done;
}

Result<Value> lift_flat(Guest& g, const component::ValType& t, std::span<const core::Value> flat, size_t& pos) {
  g.view_fresh = false;
  return lift_value(g, t, flat, pos);
}

Result<void> store(Guest& g, const component::ValType& t, const Value& v, uint32_t ptr) {
  g.view_fresh = false;
  // Values that lower themselves may read back what they store: nothing is deferred inside.
  DeferredCopies* const deferred = std::exchange(g.deferred, nullptr);
  auto done = store_value(g, t, v, ptr);
  g.deferred = deferred;
  return done;
}

Result<Value> load(Guest& g, const component::ValType& t, uint32_t ptr) {
  g.view_fresh = false;
  return load_value(g, t, ptr);
}

// ---- pieces for values that lower themselves ----

Result<uint32_t> new_allocation(Guest& g, uint32_t alignment, uint64_t size) { return allocate(g, alignment, size); }

Result<std::pair<uint32_t, uint32_t>> store_text(Guest& g, std::string_view text) { return store_string(g, text); }

Result<std::vector<uint32_t>> allocate_all(Guest& g, std::span<const std::pair<uint32_t, uint64_t>> wanted) {
  std::vector<uint32_t> made;
  made.reserve(wanted.size());
  // Without the batch function or its request area, each allocation is a cabi_realloc call of its
  // own. The pointers come back in the order of `wanted` either way.
  if (!g.allocate_many || !g.requests) {
    for (const auto& [alignment, size] : wanted) made.push_back(TRY(allocate(g, alignment, size)));
    return made;
  }
  if (!g.realloc) return fail("The function needs cabi_realloc, and the component gave none");
  constexpr size_t kRequest = 8;
  // One pass per filling of the request area: with 20 allocations and an area of 128 bytes, 16 go
  // in the first pass and 4 in the second.
  while (made.size() < wanted.size()) {
    auto area = g.requests->data();
    const size_t count = std::min(wanted.size() - made.size(), area.size() / kRequest);
    if (count == 0) return fail("The allocation requests have no room");
    for (size_t i = 0; i < count; ++i) {
      // `made` does not grow in this loop, so i is added to its size. In the loop that reads the
      // answers each push moves the index along instead.
      const auto& [alignment, size] = wanted[made.size() + i];
      if (size > UINT32_MAX) return fail("A value of {} bytes does not fit into guest memory", size);
      // A request is the alignment and then the size, 4 bytes each. The guest's answer is read
      // back from the second word, where the size was.
      const uint32_t pair[] = {alignment, static_cast<uint32_t>(size)};
      std::memcpy(area.data() + i * kRequest, pair, sizeof pair);
    }
    core::Value n = core::Value::from_i32(static_cast<int32_t>(count));
    // As in reallocate, the flag is set before the guest runs and cleared once all pointers of the
    // batch have passed their checks, so a bad pointer half way through counts as the guest's
    // failure.
    g.realloc_failed = true;
    g.view_fresh = false;
    {
      LoweringScope lowering(g.lowering);
      TRY_CONTEXT(g.allocate_many->call({&n, 1}), "cabi_realloc failed");
    }
    // The guest may have grown its memory during the call, so the area is fetched again before the
    // answers are read.
    area = g.requests->data();
    for (size_t i = 0; i < count; ++i) {
      const auto& [alignment, size] = wanted[made.size()];
      uint32_t ptr;
      std::memcpy(&ptr, area.data() + i * kRequest + 4, sizeof ptr);
      if (ptr % alignment != 0) return fail("cabi_realloc returned the pointer {}, not aligned to {}", ptr, alignment);
      TRY(memory_range(g, ptr, size));
      made.push_back(ptr);
    }
    g.realloc_failed = false;
  }
  return made;
}

Result<bool> defer_allocations(Guest& g, std::span<const std::pair<uint32_t, uint64_t>> wanted, bool flat,
                               uint32_t where, std::function<Result<void>(std::span<const uint32_t>)> write) {
  if (!g.deferred) return false;
  // The first pointer is what lower_deferred puts at `where`, so a job without an allocation would
  // have nothing to put there.
  if (wanted.empty()) return fail("A deferred value needs at least one allocation");
  for (const auto& [alignment, size] : wanted)
    if (size > UINT32_MAX) return fail("A value of {} bytes does not fit into guest memory", size);
  DeferredCopies& d = *g.deferred;
  // `write` later gets the pointers of this job alone, in the order given here, and has to fill
  // the allocations itself.
  d.jobs.push_back({flat, where, d.wanted.size(), wanted.size(), {}, std::move(write), d.argument});
  d.wanted.insert(d.wanted.end(), wanted.begin(), wanted.end());
  return true;
}

Result<void> write_bytes(Guest& g, uint32_t ptr, std::span<const uint8_t> bytes) {
  // An empty span returns at once: its pointer is not bounds-checked, and memcpy is not handed
  // what may be a null source.
  if (!bytes.empty()) std::memcpy(TRY(memory_range(g, ptr, bytes.size())).data(), bytes.data(), bytes.size());
  return {};
}

Result<void> check_text(std::string_view text) { return decode_utf8(text, nullptr); }

Result<std::pair<uint32_t, uint32_t>> store_bytes(Guest& g, std::span<const uint8_t> bytes) {
  // Allocates at once even while deferral is on, because the caller gets the real pointer back.
  uint32_t ptr = TRY(allocate(g, 1, bytes.size()));
  if (!bytes.empty()) std::memcpy(TRY(memory_range(g, ptr, bytes.size())).data(), bytes.data(), bytes.size());
  return std::pair{ptr, static_cast<uint32_t>(bytes.size())};
}

Result<void> write_int(Guest& g, uint32_t ptr, uint64_t value, uint32_t size) {
  // Keeps the low `size` bytes and checks no range: 0x1FF written with size 1 stores 0xFF. A value
  // that may be too wide has to be checked before.
  switch (size) {
    case 1: return write<uint8_t>(g, ptr, static_cast<uint8_t>(value));
    case 2: return write<uint16_t>(g, ptr, static_cast<uint16_t>(value));
    case 4: return write<uint32_t>(g, ptr, static_cast<uint32_t>(value));
    case 8: return write<uint64_t>(g, ptr, value);
    default: return fail("An integer of {} bytes cannot be written", size);
  }
}

// Follows the layout steps of compute_size. For {u8, u32, u16} index 1 gives 4 and index 2 gives
// 8; an index past the last field gives the end before tail padding, 10 here.
uint32_t field_offset(const component::ValType& t, size_t index) {
  auto fields = fields_of(t);
  uint32_t offset = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    offset = align_to(offset, alignment_of(*fields[i]));
    if (i == index) break;
    offset += size_of(*fields[i]);
  }
  return offset;
}

// Zero-extends, so a signed field comes back as its bit pattern: an s8 of -1 reads as 255, and the
// sign is left to the caller.
Result<uint64_t> read_int(Guest& g, uint32_t ptr, uint32_t size) {
  switch (size) {
    case 1: return TRY(read<uint8_t>(g, ptr));
    case 2: return TRY(read<uint16_t>(g, ptr));
    case 4: return TRY(read<uint32_t>(g, ptr));
    case 8: return TRY(read<uint64_t>(g, ptr));
    default: return fail("An integer of {} bytes cannot be read", size);
  }
}

// Answers the case index and the address where a payload would start. A case without a payload
// gets an address too, so the caller has to consult the type before reading there.
Result<std::pair<uint32_t, uint32_t>> load_case(Guest& g, const component::ValType& t, uint32_t ptr) {
  auto cases = cases_of(t);
  uint32_t disc = discriminant_size(cases.size());
  auto index = static_cast<uint32_t>(TRY(read_int(g, ptr, disc)));
  TRY(checked_case(index, cases.size(), t));
  return std::pair{index, ptr + payload_offset(t, disc)};
}

// `ptr` is where the pointer and length pair lies, not the elements. The checks match those
// lift_value makes for such a list, and the elements are charged to the call here, before the
// caller reads them one by one.
Result<std::pair<uint32_t, uint32_t>> load_list(Guest& g, const component::ValType& t, uint32_t ptr) {
  uint32_t base = TRY(read<uint32_t>(g, ptr));
  uint32_t length = TRY(read<uint32_t>(g, ptr + 4));
  uint32_t elem = size_of(*t.element);
  uint32_t align = alignment_of(*t.element);
  if (base % align) return fail("A list pointer {} is not aligned to {}", base, align);
  TRY(check_byte_length(uint64_t{elem} * length, "list"));
  TRY(memory_range(g, base, uint64_t{elem} * length));
  TRY(count_lifted(g, uint64_t{elem} * length));
  return std::pair{base, length};
}

Result<std::string> load_text(Guest& g, uint32_t ptr) {
  uint32_t text = TRY(read<uint32_t>(g, ptr));
  return load_string(g, text, TRY(read<uint32_t>(g, ptr + 4)));
}

Result<std::vector<uint8_t>> load_byte_list(Guest& g, uint32_t ptr) {
  uint32_t base = TRY(read<uint32_t>(g, ptr));
  uint32_t length = TRY(read<uint32_t>(g, ptr + 4));
  TRY(check_byte_length(length, "list"));
  auto range = TRY(memory_range(g, base, length));
  TRY(count_lifted(g, length));
  return std::vector<uint8_t>(range.begin(), range.end());
}

// Searches the whole chain, because context such as "The result" may have been put around the
// original message.
bool exceeds_lifted_bytes(const Error& error) {
  return std::ranges::any_of(error.chain(), [](const std::string& m) { return m.starts_with(kLiftedBytesFailure); });
}

// ---- calls ----

namespace {

// Parameter names are dropped, as the layout depends on the types and their order alone.
// lower_arguments places its arguments by the same rule without building this tuple.
component::ValType params_tuple(const FuncType& type) {
  component::ValType t;
  t.kind = TypeKind::kTuple;
  for (const auto& p : type.params) t.types.push_back(p.type);
  return t;
}

// Runs `lower` with the allocations of strings, byte lists and values that lower themselves deferred
// (when the guest can make many allocations at once), then makes them with one call into the guest,
// fills them and puts their pointers in place in `flat` or in guest memory.
// A failure of the allocations is given the context of the first argument they were made for.
template <typename Lower>
Result<void> lower_deferred(Guest& g, const FuncType& type, std::vector<core::Value>& flat, Lower&& lower) {
  if (!g.allocate_many || !g.requests || g.deferred) {
    // Nested inside another deferral (a call into the guest while lowering): made one by one.
    DeferredCopies* const outer = std::exchange(g.deferred, nullptr);
    auto done = lower();
    g.deferred = outer;
    return done;
  }
  DeferredCopies deferred;
  g.deferred = &deferred;
  auto lowered = lower();
  // `deferred` lives on this stack frame, so the pointer is cleared before the outcome is looked
  // at and an early return cannot leave it behind. It also means that whatever a job's `write`
  // allocates later is made at once.
  g.deferred = nullptr;
  TRY(std::move(lowered));
  if (deferred.jobs.empty()) return {};
  auto allocated = allocate_all(g, deferred.wanted);
  if (!allocated) {
    // One batch can serve several arguments and its failure does not say which, so the first job's
    // argument is named. The number is 0 for a result or for arguments passed in memory, and then
    // no name is added.
    if (const size_t argument = deferred.jobs.front().argument; argument != 0 && argument <= type.params.size())
      return std::unexpected(std::move(allocated.error())
                                 .context(fmt::format("Argument {} ('{}')", argument, type.params[argument - 1].name)));
    return std::unexpected(std::move(allocated.error()));
  }
  const std::vector<uint32_t> made = std::move(*allocated);
  for (const auto& job : deferred.jobs) {
    const uint32_t ptr = made[job.first];
    if (job.write) {
      TRY(job.write(std::span(made).subspan(job.first, job.count)));
    } else if (!job.bytes.empty()) {
      std::memcpy(TRY(memory_range(g, ptr, job.bytes.size())).data(), job.bytes.data(), job.bytes.size());
    }
    // The slot may have become i64 when a variant joined its cases. Taking the type from the
    // placeholder keeps the core values in line with the callee's signature.
    if (job.flat) flat[job.where] = coerce_out(core::Value::from_i32(static_cast<int32_t>(ptr)), flat[job.where].type);
    else TRY(write<uint32_t>(g, job.where, ptr));
  }
  return {};
}

Result<std::vector<core::Value>> lower_arguments(Guest& g, const FuncType& type, std::span<const Value> args) {
  std::vector<core::Value> flat;
  TRY(lower_deferred(g, type, flat, [&]() -> Result<void> {
  // The same test as in lifted_signature, which fixed what the callee expects: one address or the
  // flat values.
  if (flat_count(type.params) > kMaxFlatParams) {
    // The arguments as one tuple in memory, each stored in place at its offset.
    uint32_t alignment = 1, size = 0;
    for (const auto& p : type.params) {
      alignment = std::max(alignment, alignment_of(*p.type));
      size = align_to(size, alignment_of(*p.type)) + size_of(*p.type);
    }
    // Made at once even while deferral is on, because the strings inside need the tuple's address
    // for their pointer words. For a u8 and a u64 the alignment is 8 and the size 16.
    uint32_t ptr = TRY(allocate(g, alignment, align_to(size, alignment)));
    uint32_t offset = 0;
    for (size_t i = 0; i < args.size(); ++i) {
      const component::ValType& param = *type.params[i].type;
      offset = align_to(offset, alignment_of(param));
      TRY(store_value(g, param, args[i], ptr + offset));
      offset += size_of(param);
    }
    flat.push_back(core::Value::from_i32(static_cast<int32_t>(ptr)));
  } else {
    for (size_t i = 0; i < args.size(); ++i) {
      if (g.deferred) g.deferred->argument = i + 1;
      TRY_CONTEXT(lower_value(g, *type.params[i].type, args[i], flat), "Argument {} ('{}')", i + 1, type.params[i].name);
    }
  }
  return {};
  }));
  return flat;
}

}  // namespace

namespace {

// Lowers `args`, calls `callee`, hands its core results to `lift`, then runs `post_return`.
template <typename Lift>
Result<void> call_then(Guest& g, const FuncType& type, core::Function& callee, core::Function* post_return,
                       std::span<const Value> args, bool* trapped, Lift&& lift) {
  // Counted first, because lowering pairs args[i] with type.params[i] and would run past the end.
  // `trapped` is left as it was on this error.
  if (args.size() != type.params.size())
    return fail("The function takes {} arguments, {} were given", type.params.size(), args.size());
  // Held to the end of this function, so it spans lowering, the call, lifting and the post-return
  // function.
  auto scope = callee.enter();
  g.realloc_failed = false;
  g.view_fresh = false;
  auto lowered = lower_arguments(g, type, args);
  if (!lowered) {
    // A failed cabi_realloc is reported as a trap; a host value that cannot be lowered is not.
    if (trapped) *trapped = g.realloc_failed;
    return std::unexpected(std::move(lowered).error());
  }
  std::vector<core::Value> flat = std::move(*lowered);
  // Set before the call and cleared at the very end, so a failure in the call, in lifting or in
  // post-return reports a trap without each exit having to say so.
  if (trapped) *trapped = true;
  auto core_results = TRY(callee.call(flat));
  g.view_fresh = false;
  g.lifted_bytes = 0;
  // The result is copied to the host before post-return runs, since the guest may free the
  // result's memory there. post_return is given the same core results that `lift` saw.
  TRY(lift(core_results));
  if (post_return) TRY_CONTEXT(post_return->call(core_results), "The post-return function failed");
  if (trapped) *trapped = false;
  return {};
}

// The result pointer of a result passed through memory.
Result<uint32_t> result_pointer(std::span<const core::Value> core_results) {
  if (core_results.size() != 1 || core_results[0].type != CoreType::kI32) return fail("The function returned no result pointer");
  return static_cast<uint32_t>(core_results[0].i32);
}

}  // namespace

Result<std::vector<Value>> call_lifted(Guest& g, const FuncType& type, core::Function& callee,
                                       core::Function* post_return, std::span<const Value> args, bool* trapped) {
  std::vector<Value> results;
  TRY(call_then(g, type, callee, post_return, args, trapped, [&](std::span<const core::Value> core_results) -> Result<void> {
    if (!type.result) return {};
    // The same test as in lifted_signature: past the limit the core result is the value's address
    // and not the value.
    if (Flat(*type.result).size() > kMaxFlatResults) {
      uint32_t ptr = TRY(result_pointer(core_results));
      results.push_back(TRY_CONTEXT(load_value(g, *type.result, ptr), "The result"));
    } else {
      size_t pos = 0;
      results.push_back(TRY_CONTEXT(lift_value(g, *type.result, core_results, pos), "The result"));
    }
    return {};
  }));
  return results;
}

Result<void> call_lifted(Guest& g, const FuncType& type, core::Function& callee, core::Function* post_return,
                         std::span<const Value> args, Lifting& result, bool* trapped) {
  // Refused before the call, so no guest code runs for it.
  if (!type.result) return fail("The function answered 0 values instead of one");
  return call_then(g, type, callee, post_return, args, trapped, [&](std::span<const core::Value> core_results) -> Result<void> {
    const component::ValType& t = *type.result;
    if (Flat(t).size() > kMaxFlatResults) {
      uint32_t ptr = TRY(result_pointer(core_results));
      // In the other overload load_value makes this check. A Lifting is handed the bare address,
      // so it is made here, with the same message and context.
      if (ptr % alignment_of(t))
        return std::unexpected(Error(fmt::format("The guest pointer {} is not aligned for {}", ptr, to_string(t))).context("The result"));
      TRY_CONTEXT(result.load(g, t, ptr), "The result");
    } else {
      size_t pos = 0;
      // A result that came flat is lifted to a Value and handed over whole; one in memory is read
      // by the Lifting itself.
      TRY(result.take(TRY_CONTEXT(lift_value(g, t, core_results, pos), "The result")));
    }
    return {};
  });
}

// The opposite direction: the guest calls a host function. The core arguments are lifted, `call`
// runs with them, and its single value is lowered either into the returned core values or to an
// address the guest passed. lowered_signature gives the matching core type.
Result<std::vector<core::Value>> call_lowered(Guest& g, const FuncType& type, std::span<const core::Value> core_args,
                                              const std::function<Result<std::vector<Value>>(std::vector<Value>)>& call) {
  std::vector<Value> args;
  size_t pos = 0;
  g.view_fresh = false;
  g.lifted_bytes = 0;
  if (flat_count(type.params) > kMaxFlatParams) {
    auto tuple = params_tuple(type);
    uint32_t ptr = static_cast<uint32_t>(TRY(next(core_args, pos, CoreType::kI32)).i32);
    args = std::move(TRY(load_value(g, tuple, ptr)).items);
  } else {
    for (size_t i = 0; i < type.params.size(); ++i)
      args.push_back(TRY_CONTEXT(lift_value(g, *type.params[i].type, core_args, pos), "Argument {} ('{}')", i + 1, type.params[i].name));
  }
  auto results = TRY(call(std::move(args)));
  // The host function may have run guest code that grew the memory, so the view is fetched again
  // for the result.
  g.view_fresh = false;
  std::vector<core::Value> out;
  if (!type.result) {
    if (!results.empty()) return fail("The host function returned a value where none is declared");
    return out;
  }
  if (results.size() != 1) return fail("The host function returned no value");
  std::optional<uint32_t> result_ptr;
  // `pos` stands just past the parameters, which is where lowered_signature puts the result's
  // address.
  if (Flat(*type.result).size() > kMaxFlatResults)
    result_ptr = static_cast<uint32_t>(TRY(next(core_args, pos, CoreType::kI32)).i32);
  // The type is passed for the names of its parameters, but the deferral's argument number stays 0
  // here, so a failed batch is reported under "The result" and not under a parameter's name.
  TRY_CONTEXT(lower_deferred(g, type, out, [&]() -> Result<void> {
    if (result_ptr) return store_value(g, *type.result, results[0], *result_ptr);
    return lower_value(g, *type.result, results[0], out);
  }), "The result");
  return out;
}

}  // namespace tamso::wasm::component::abi
