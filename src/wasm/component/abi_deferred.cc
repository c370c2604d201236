// Deferred allocations: while a call's arguments or result are lowered, the allocations of strings, byte
// lists and values that lower themselves are only noted, then made together with one call into the guest.

#include "wasm/component/abi_internal.h"

namespace tamso::wasm::component::abi {

namespace detail {

// Records a copy of `bytes` whose pointer is the flat value at `where` or is stored at guest address
// `where`; false when allocations are made one by one instead.
Result<bool> defer_copy(Guest& g, std::span<const uint8_t> bytes, bool flat, uint32_t where) {
  if (!g.deferred) return false;
  if (bytes.size() > UINT32_MAX) return fail("A value of {} bytes does not fit into guest memory", bytes.size());
  DeferredCopies& d = *g.deferred;
  d.jobs.push_back({flat, where, d.wanted.size(), 1, bytes, nullptr, d.argument});
  d.wanted.emplace_back(1, bytes.size());
  return true;
}

Result<void> make_deferred(Guest& g, const FuncType& type, std::vector<core::Value>& flat, DeferredCopies& deferred) {
  if (deferred.jobs.empty()) return {};
  auto allocated = allocate_all(g, deferred.wanted);
  if (!allocated) {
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
    if (job.flat) flat[job.where] = coerce_out(core::Value::from_i32(static_cast<int32_t>(ptr)), flat[job.where].type);
    else TRY(write<uint32_t>(g, job.where, ptr));
  }
  return {};
}

}  // namespace detail

Result<bool> defer_allocations(Guest& g, std::span<const std::pair<uint32_t, uint64_t>> wanted, bool flat,
                               uint32_t where, std::function<Result<void>(std::span<const uint32_t>)> write) {
  if (!g.deferred) return false;
  if (wanted.empty()) return fail("A deferred value needs at least one allocation");
  for (const auto& [alignment, size] : wanted)
    if (size > UINT32_MAX) return fail("A value of {} bytes does not fit into guest memory", size);
  DeferredCopies& d = *g.deferred;
  d.jobs.push_back({flat, where, d.wanted.size(), wanted.size(), {}, std::move(write), d.argument});
  d.wanted.insert(d.wanted.end(), wanted.begin(), wanted.end());
  return true;
}

}  // namespace tamso::wasm::component::abi
