// Loading a plug-in: decoding plus V8's compilation of its core modules, against V8's compilation
// alone, and instantiation of the compiled component. The first pair gives the runtime's own share.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"

namespace {

using namespace tamso::wasm;

std::vector<uint8_t> fixture(const char* file) {
  std::ifstream in(std::string(TAMSO_PLUGIN_FIXTURE_DIR) + "/" + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

engine::Engine& engine() { return **engine::v8_engine(); }

// Decode and compile every core module: what loading a plug-in file costs.
void BM_CompileComponent(benchmark::State& state) {
  auto bytes = fixture("basic.wasm");
  for (auto _ : state) {
    auto compiled = component::compile_component(engine(), bytes);
    if (!compiled) state.SkipWithError(compiled.error().full().c_str());
    benchmark::DoNotOptimize(compiled);
  }
}
BENCHMARK(BM_CompileComponent)->Unit(benchmark::kMillisecond);

// V8 alone compiling the same core modules.
void BM_V8CompileOnly(benchmark::State& state) {
  auto decoded = component::decode_component(fixture("basic.wasm"));
  std::vector<std::span<const uint8_t>> modules;
  for (const auto& def : (*decoded)->definitions)
    if (auto* m = std::get_if<component::CoreModuleDef>(&def)) modules.push_back(m->bytes);
  for (auto _ : state)
    for (auto bytes : modules) benchmark::DoNotOptimize(engine().compile(bytes));
}
BENCHMARK(BM_V8CompileOnly)->Unit(benchmark::kMillisecond);

// Decoding alone.
void BM_DecodeOnly(benchmark::State& state) {
  auto bytes = fixture("basic.wasm");
  for (auto _ : state) benchmark::DoNotOptimize(component::decode_component(bytes));
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMicrosecond);

// Instantiating an already compiled component against a host whose functions all fail.
void BM_Instantiate(benchmark::State& state) {
  auto compiled = *component::compile_component(engine(), fixture("basic.wasm"));
  component::Linker linker;
  for (const auto& import : compiled.component->type.imports) {
    if (import.type.kind != component::ExternType::Kind::kInstance) continue;
    for (const auto& e : import.type.instance->exports) {
      if (e.type.kind == component::ExternType::Kind::kFunc)
        (void)linker.define_func(import.name, e.name, e.type.func, [](auto&, auto) -> tamso::Result<std::vector<component::Value>> {
          return tamso::fail("unavailable");
        });
      else if (e.type.kind == component::ExternType::Kind::kType &&
               e.type.type->kind == component::DefType::Kind::kResource)
        (void)linker.define_resource(import.name, e.name, e.type.type->resource);
    }
  }
  component::Store store(*engine::v8_engine());
  for (auto _ : state) {
    auto instance = linker.instantiate(store, compiled);
    if (!instance) state.SkipWithError(instance.error().full().c_str());
    benchmark::DoNotOptimize(instance);
  }
}
BENCHMARK(BM_Instantiate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
