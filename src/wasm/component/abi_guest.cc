// The guest's memory, read and written through a checked view, and its allocator, called for one
// allocation at a time or for many in one call.

#include <algorithm>

#include "wasm/component/abi_internal.h"

namespace tamso::wasm::component::abi {

using namespace detail;

namespace detail {

// Reached when the view is stale or the range does not fit, so the bounds check is repeated after
// any refetch before the range is refused.
[[gnu::noinline]] Result<std::span<uint8_t>> fetch_memory_range(Guest& g, uint64_t ptr, uint64_t length) {
  if (!g.memory) return fail("The function needs a memory, and the component gave none");
  // Guest code can grow its memory, which may move the bytes, so the cached span is used only
  // until the next call into the guest clears view_fresh.
  if (!g.view_fresh) {
    g.view = g.memory->data();
    g.view_fresh = true;
  }
  auto bytes = g.view;
  // The sum is taken in 64 bits: pointer 0xfffffff0 with length 0x20 gives 0x100000010 and is
  // refused, where 32 bits would wrap to 0x10. An empty range exactly at the end of memory passes.
  if (ptr + length > bytes.size())
    return fail("The guest pointer {} with length {} is outside its memory of {} bytes", ptr, length, bytes.size());
  return bytes.subspan(ptr, length);
}

Result<uint32_t> reallocate(Guest& g, uint32_t old_ptr, uint32_t old_size, uint32_t alignment, uint64_t size) {
  // Must come before the cast to 32 bits below, which would turn a size of 2^32 + 8 into a request
  // for 8 bytes.
  if (size > UINT32_MAX) return fail("A value of {} bytes does not fit into guest memory", size);
  if (!g.realloc) return fail("The function needs cabi_realloc, and the component gave none");
  core::Value args[] = {core::Value::from_i32(static_cast<int32_t>(old_ptr)), core::Value::from_i32(static_cast<int32_t>(old_size)),
                        core::Value::from_i32(static_cast<int32_t>(alignment)), core::Value::from_i32(static_cast<int32_t>(size))};
  // Set before the call and cleared only once the pointer has passed its checks, so every error
  // return in between leaves it set.
  g.realloc_failed = true;
  g.view_fresh = false;
  std::vector<core::Value> results;
  {
    // The block ends this scope as soon as the guest returns, before its answer is examined.
    LoweringScope lowering(g.lowering);
    results = TRY_CONTEXT(g.realloc->call(args), "cabi_realloc failed");
  }
  if (results.size() != 1 || results[0].type != CoreType::kI32) return fail("cabi_realloc returned no pointer");
  auto ptr = static_cast<uint32_t>(results[0].i32);
  if (ptr % alignment != 0) return fail("cabi_realloc returned the pointer {}, not aligned to {}", ptr, alignment);
  TRY(memory_range(g, ptr, size));
  g.realloc_failed = false;
  return ptr;
}

// One instance serves every guest without handles. That works because the overrides keep no state,
// and being static it outlives the references handed out.
Handles& no_handles() {
  static struct NoHandles final : Handles {
    Result<uint32_t> lift_own(const component::ValType&, uint32_t) override { return fail("Resources are not available here"); }
    Result<uint32_t> lift_borrow(const component::ValType&, uint32_t) override { return fail("Resources are not available here"); }
    Result<uint32_t> lower_own(const component::ValType&, uint32_t) override { return fail("Resources are not available here"); }
    Result<uint32_t> lower_borrow(const component::ValType&, uint32_t) override { return fail("Resources are not available here"); }
  } none;
  return none;
}

}  // namespace detail

Result<uint32_t> new_allocation(Guest& g, uint32_t alignment, uint64_t size) { return allocate(g, alignment, size); }

// Pointers come back in the order of `wanted`, which lets make_deferred find a job's allocations
// by index.
Result<std::vector<uint32_t>> allocate_all(Guest& g, std::span<const std::pair<uint32_t, uint64_t>> wanted) {
  std::vector<uint32_t> made;
  made.reserve(wanted.size());
  if (!g.allocate_many || !g.requests) {
    for (const auto& [alignment, size] : wanted) made.push_back(TRY(allocate(g, alignment, size)));
    return made;
  }
  if (!g.realloc) return fail("The function needs cabi_realloc, and the component gave none");
  constexpr size_t kRequest = 8;
  while (made.size() < wanted.size()) {
    auto area = g.requests->data();
    // As many requests as the area holds go into one call: with 64 bytes of room, 20 allocations
    // take three calls of 8, 8 and 4.
    const size_t count = std::min(wanted.size() - made.size(), area.size() / kRequest);
    // Without this an area smaller than one request would keep the loop going forever.
    if (count == 0) return fail("The allocation requests have no room");
    for (size_t i = 0; i < count; ++i) {
      // `made` does not grow in this loop, so `i` is added; the loop after the call grows it and
      // needs only made.size().
      const auto& [alignment, size] = wanted[made.size() + i];
      if (size > UINT32_MAX) return fail("A value of {} bytes does not fit into guest memory", size);
      const uint32_t pair[] = {alignment, static_cast<uint32_t>(size)};
      std::memcpy(area.data() + i * kRequest, pair, sizeof pair);
    }
    core::Value n = core::Value::from_i32(static_cast<int32_t>(count));
    g.realloc_failed = true;
    g.view_fresh = false;
    {
      LoweringScope lowering(g.lowering);
      TRY_CONTEXT(g.allocate_many->call({&n, 1}), "cabi_realloc failed");
    }
    // Guest code has run since the span was taken, so it is fetched again.
    area = g.requests->data();
    for (size_t i = 0; i < count; ++i) {
      const auto& [alignment, size] = wanted[made.size()];
      uint32_t ptr;
      // The answer replaces the size in the second word of each request: the pointer for request 2
      // is read at byte 20.
      std::memcpy(&ptr, area.data() + i * kRequest + 4, sizeof ptr);
      if (ptr % alignment != 0) return fail("cabi_realloc returned the pointer {}, not aligned to {}", ptr, alignment);
      TRY(memory_range(g, ptr, size));
      made.push_back(ptr);
    }
    g.realloc_failed = false;
  }
  return made;
}

Result<void> write_bytes(Guest& g, uint32_t ptr, std::span<const uint8_t> bytes) {
  // Empty input skips the range check too, so its pointer may have any value.
  if (!bytes.empty()) std::memcpy(TRY(memory_range(g, ptr, bytes.size())).data(), bytes.data(), bytes.size());
  return {};
}

// Narrowing keeps the low bits: 0x1234 written with size 1 stores 0x34.
Result<void> write_int(Guest& g, uint32_t ptr, uint64_t value, uint32_t size) {
  switch (size) {
    case 1: return write<uint8_t>(g, ptr, static_cast<uint8_t>(value));
    case 2: return write<uint16_t>(g, ptr, static_cast<uint16_t>(value));
    case 4: return write<uint32_t>(g, ptr, static_cast<uint32_t>(value));
    case 8: return write<uint64_t>(g, ptr, value);
    default: return fail("An integer of {} bytes cannot be written", size);
  }
}

// Widens with zeros, so a caller that wants a signed number must extend the sign itself.
Result<uint64_t> read_int(Guest& g, uint32_t ptr, uint32_t size) {
  switch (size) {
    case 1: return TRY(read<uint8_t>(g, ptr));
    case 2: return TRY(read<uint16_t>(g, ptr));
    case 4: return TRY(read<uint32_t>(g, ptr));
    case 8: return TRY(read<uint64_t>(g, ptr));
    default: return fail("An integer of {} bytes cannot be read", size);
  }
}

}  // namespace tamso::wasm::component::abi
