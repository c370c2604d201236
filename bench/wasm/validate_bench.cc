// Loading the componentize-js demo plug-in: decoding with validation, beside V8's compilation of the
// same component's core modules. Validation is meant to stay a small share of loading.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"

namespace {

using namespace tamso::wasm;

std::vector<uint8_t> demo_plugin() {
  std::ifstream in(std::string(TAMSO_DEMO_PLUGIN_DIR) + "/demo-ops.plugin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decoding checks every definition as it reads it: this is decode + validate.
void BM_DemoDecodeAndValidate(benchmark::State& state) {
  auto bytes = demo_plugin();
  tamso::Result<std::shared_ptr<const component::Component>> decoded = tamso::fail("not decoded");
  for (auto _ : state) {
    // The loader hands the file's bytes over, and the component lives on after loading: copying the
    // bytes in and freeing the last round's component are not part of decoding.
    state.PauseTiming();
    decoded = tamso::fail("not decoded");
    std::vector<uint8_t> input = bytes;
    state.ResumeTiming();
    decoded = component::decode_component(std::move(input));
    if (!decoded) state.SkipWithError(decoded.error().full().c_str());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DemoDecodeAndValidate)->Unit(benchmark::kMillisecond);

// V8 compiling the demo plug-in's core modules.
void BM_DemoV8Compile(benchmark::State& state) {
  auto decoded = component::decode_component(demo_plugin());
  if (!decoded) {
    state.SkipWithError(decoded.error().full().c_str());
    return;
  }
  std::vector<std::span<const uint8_t>> modules;
  for (const auto& def : (*decoded)->definitions)
    if (auto* m = std::get_if<component::CoreModuleDef>(&def)) modules.push_back(m->bytes);
  auto& engine = **engine::v8_engine();
  for (auto _ : state) {
    for (auto bytes : modules) {
      auto module = engine.compile(bytes);
      if (!module) state.SkipWithError(module.error().full().c_str());
      benchmark::DoNotOptimize(module);
    }
  }
}
BENCHMARK(BM_DemoV8Compile)->Unit(benchmark::kMillisecond);

}  // namespace
