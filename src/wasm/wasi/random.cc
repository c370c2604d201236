// wasi:random: the system's secure random source, and a fast generator seeded from it per guest.

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "support/try.h"
#include "wasm/wasi/host.h"

namespace tamso::wasm::wasi::detail {

namespace {

// Unlike a read, a draw must answer every byte asked for; no more than a 32-bit guest memory can hold.
Result<void> check_draw(uint64_t len) {
  // Runs before either caller sizes a vector, so a huge length becomes an error instead of an
  // enormous allocation. UINT32_MAX itself still passes.
  if (len > UINT32_MAX) return fail("The guest asked for {} random bytes, more than its memory can hold", len);
  return {};
}

Result<std::vector<uint8_t>> secure_bytes(uint64_t len) {
  TRY(check_draw(len));
  std::vector<uint8_t> out(len);
  size_t filled = 0;
  // getrandom may answer fewer bytes than asked, so each pass asks for the rest after `filled`; an
  // interrupted call is retried with nothing advanced. A length of 0 skips the loop and gives an
  // empty vector.
  while (filled < out.size()) {
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("The system's random source failed: {}", std::strerror(errno));
    filled += static_cast<size_t>(n);
  }
  return out;
}

// splitmix64: fast, statistically sound, not for secrets.
uint64_t next_insecure(State& s) {
  // The stored state moves on by a fixed step and only the local copy is mixed, so the starting
  // state determines the whole sequence.
  uint64_t z = (s.insecure_state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

}  // namespace

void define_random(Registrar& r) {
  ValTypePtr u64 = t(TypeKind::kU64);
  ValTypePtr bytes = t_list(t(TypeKind::kU8));
  // The result type has no error case, so a failed draw leaves as a host error, not as a value the
  // guest can inspect.
  r.func("random/random", "get-random-bytes", {u64}, bytes, [](State&, std::span<const Value> a) -> Ret {
    auto drawn = secure_bytes(a[0].u);
    if (!drawn) return std::unexpected(drawn.error());
    return ret(v_bytes(std::move(*drawn)));
  });
  r.func("random/random", "get-random-u64", {}, u64, [](State&, std::span<const Value>) -> Ret {
    auto drawn = secure_bytes(8);
    if (!drawn) return std::unexpected(drawn.error());
    uint64_t v;
    std::memcpy(&v, drawn->data(), 8);
    return ret(v_u64(v));
  });
  r.func("random/insecure", "get-insecure-random-bytes", {u64}, bytes, [](State& s, std::span<const Value> a) -> Ret {
    TRY(check_draw(a[0].u));
    std::vector<uint8_t> out(a[0].u);
    // Each pass uses one 64-bit draw and the last copy is cut to what remains: 20 bytes take three
    // draws, copied as 8, 8 and 4.
    for (size_t i = 0; i < out.size(); i += 8) {
      uint64_t v = next_insecure(s);
      std::memcpy(out.data() + i, &v, std::min<size_t>(8, out.size() - i));
    }
    return ret(v_bytes(std::move(out)));
  });
  r.func("random/insecure", "get-insecure-random-u64", {}, u64,
         [](State& s, std::span<const Value>) -> Ret { return ret(v_u64(next_insecure(s))); });
  // Reads the stored pair without advancing the generator, so repeated calls give the same answer
  // while the seed is unchanged.
  r.func("random/insecure-seed", "insecure-seed", {}, t_tuple({u64, u64}), [](State& s, std::span<const Value>) -> Ret {
    return ret(v_tuple({v_u64(s.insecure_seed[0]), v_u64(s.insecure_seed[1])}));
  });
}

}  // namespace tamso::wasm::wasi::detail
