// wasi:clocks: the monotonic clock with its pollables, and the wall clock.

#include <time.h>

#include "wasm/wasi/host.h"

namespace tamso::wasm::wasi::detail {

namespace {

// Flattens seconds and nanoseconds into one count, so a clock that reports 0 s and 1 ns gives 1.
uint64_t resolution_ns(clockid_t clock) {
  timespec ts{};
  clock_getres(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

Value datetime(const timespec& ts) {
  return v_record({v_u64(static_cast<uint64_t>(ts.tv_sec)), v_u32(static_cast<uint64_t>(ts.tv_nsec))});
}

}  // namespace

void define_clocks(Registrar& r) {
  const Types& ty = r.types;
  const std::string_view mono = "clocks/monotonic-clock";
  ValTypePtr u64 = t(TypeKind::kU64);
  r.func(mono, "now", {}, u64, [](State&, std::span<const Value>) -> Ret { return ret(v_u64(monotonic_now())); });
  r.func(mono, "resolution", {}, u64,
         [](State&, std::span<const Value>) -> Ret { return ret(v_u64(resolution_ns(CLOCK_MONOTONIC))); });
  r.func(mono, "subscribe-instant", {u64}, t_own(ty.pollable), [](State& s, std::span<const Value> a) -> Ret {
    // The argument is already a point on the monotonic clock, so it is the deadline as it stands.
    return ret(v_own(add_pollable(s, a[0].u)));
  });
  r.func(mono, "subscribe-duration", {u64}, t_own(ty.pollable), [](State& s, std::span<const Value> a) -> Ret {
    uint64_t now = monotonic_now();
    // The sum is capped instead of wrapping. With now at 5 and a duration of UINT64_MAX - 3, plain
    // addition would give 1, a moment long past, and the pollable would be ready at once; the cap
    // makes it wait for UINT64_MAX.
    uint64_t deadline = a[0].u > UINT64_MAX - now ? UINT64_MAX : now + a[0].u;
    return ret(v_own(add_pollable(s, deadline)));
  });

  const std::string_view wall = "clocks/wall-clock";
  r.func(wall, "now", {}, ty.datetime, [](State&, std::span<const Value>) -> Ret {
    timespec ts{};
    // The real-time clock can be set back or forward, so its values suit dates and not deadlines.
    clock_gettime(CLOCK_REALTIME, &ts);
    return ret(datetime(ts));
  });
  r.func(wall, "resolution", {}, ty.datetime, [](State&, std::span<const Value>) -> Ret {
    timespec ts{};
    clock_getres(CLOCK_REALTIME, &ts);
    return ret(datetime(ts));
  });
}

}  // namespace tamso::wasm::wasi::detail
