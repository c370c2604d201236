// Calls across the boundary: a core export called with host values (lifted), and a host function
// called with the guest's core values (lowered).

#include <algorithm>
#include <utility>

#include "wasm/component/abi_internal.h"

namespace tamso::wasm::component::abi {

using namespace detail;

namespace {

component::ValType params_tuple(const FuncType& type) {
  component::ValType t;
  t.kind = TypeKind::kTuple;
  for (const auto& p : type.params) t.types.push_back(p.type);
  return t;
}

// The number of core values of `params` together.
size_t flat_count(const std::vector<Field>& params) {
  size_t n = 0;
  for (const auto& p : params) n += Flat(*p.type).size();
  return n;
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
  g.deferred = nullptr;
  TRY(std::move(lowered));
  return make_deferred(g, type, flat, deferred);
}

Result<std::vector<core::Value>> lower_arguments(Guest& g, const FuncType& type, std::span<const Value> args) {
  std::vector<core::Value> flat;
  TRY(lower_deferred(g, type, flat, [&]() -> Result<void> {
  if (flat_count(type.params) > kMaxFlatParams) {
    // The arguments as one tuple in memory, each stored in place at its offset.
    uint32_t alignment = 1, size = 0;
    for (const auto& p : type.params) {
      alignment = std::max(alignment, alignment_of(*p.type));
      size = align_to(size, alignment_of(*p.type)) + size_of(*p.type);
    }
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

// Lowers `args`, calls `callee`, hands its core results to `lift`, then runs `post_return`.
template <typename Lift>
Result<void> call_then(Guest& g, const FuncType& type, core::Function& callee, core::Function* post_return,
                       std::span<const Value> args, bool* trapped, Lift&& lift) {
  if (args.size() != type.params.size())
    return fail("The function takes {} arguments, {} were given", type.params.size(), args.size());
  auto scope = callee.enter();
  g.realloc_failed = false;
  g.view_fresh = false;
  auto lowered = lower_arguments(g, type, args);
  if (!lowered) {
    if (trapped) *trapped = g.realloc_failed;
    return std::unexpected(std::move(lowered).error());
  }
  std::vector<core::Value> flat = std::move(*lowered);
  if (trapped) *trapped = true;
  auto core_results = TRY(callee.call(flat));
  g.view_fresh = false;
  g.lifted_bytes = 0;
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
  if (!type.result) return fail("The function answered 0 values instead of one");
  return call_then(g, type, callee, post_return, args, trapped, [&](std::span<const core::Value> core_results) -> Result<void> {
    const component::ValType& t = *type.result;
    if (Flat(t).size() > kMaxFlatResults) {
      uint32_t ptr = TRY(result_pointer(core_results));
      if (ptr % alignment_of(t))
        return std::unexpected(Error(fmt::format("The guest pointer {} is not aligned for {}", ptr, to_string(t))).context("The result"));
      TRY_CONTEXT(result.load(g, t, ptr), "The result");
    } else {
      size_t pos = 0;
      TRY(result.take(TRY_CONTEXT(lift_value(g, t, core_results, pos), "The result")));
    }
    return {};
  });
}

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
  g.view_fresh = false;
  std::vector<core::Value> out;
  if (!type.result) {
    if (!results.empty()) return fail("The host function returned a value where none is declared");
    return out;
  }
  if (results.size() != 1) return fail("The host function returned no value");
  std::optional<uint32_t> result_ptr;
  if (Flat(*type.result).size() > kMaxFlatResults)
    result_ptr = static_cast<uint32_t>(TRY(next(core_args, pos, CoreType::kI32)).i32);
  TRY_CONTEXT(lower_deferred(g, type, out, [&]() -> Result<void> {
    if (result_ptr) return store_value(g, *type.result, results[0], *result_ptr);
    return lower_value(g, *type.result, results[0], out);
  }), "The result");
  return out;
}

}  // namespace tamso::wasm::component::abi
