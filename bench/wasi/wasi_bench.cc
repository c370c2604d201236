// Loading the componentize-js plug-in (about 12 MB, a JavaScript engine inside): the whole load against
// V8's compilation of its core modules alone, and its instantiation with the WASI host, which runs the
// engine's start-up through WASI.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "wasm/component/linker.h"
#include "wasm/engine/v8_engine.h"
#include "wasm/wasi/linker.h"

namespace {

using namespace tamso::wasm;

std::vector<uint8_t> fixture(const char* file) {
  std::ifstream in(std::string(TAMSO_PLUGIN_FIXTURE_DIR) + "/" + file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::shared_ptr<engine::Engine>& engine() {
  static std::shared_ptr<engine::Engine> shared = *engine::v8_engine();
  return shared;
}

// Decoding and compiling every core module: what loading the plug-in file costs.
void BM_LoadJsPlugin(benchmark::State& state) {
  auto bytes = fixture("js_greeter.wasm");
  for (auto _ : state) {
    auto compiled = component::compile_component(*engine(), bytes);
    if (!compiled) state.SkipWithError(compiled.error().full().c_str());
    benchmark::DoNotOptimize(compiled);
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_LoadJsPlugin)->Unit(benchmark::kMillisecond);

// V8 alone compiling the same core modules.
void BM_V8CompileJsPluginModules(benchmark::State& state) {
  auto decoded = component::decode_component(fixture("js_greeter.wasm"));
  if (!decoded) return state.SkipWithError(decoded.error().full().c_str());
  std::vector<std::span<const uint8_t>> modules;
  for (const auto& def : (*decoded)->definitions)
    if (auto* m = std::get_if<component::CoreModuleDef>(&def)) modules.push_back(m->bytes);
  for (auto _ : state)
    for (auto bytes : modules) benchmark::DoNotOptimize(engine()->compile(bytes));
}
BENCHMARK(BM_V8CompileJsPluginModules)->Unit(benchmark::kMillisecond);

// Instantiating the compiled plug-in with a fresh WASI context each time.
void BM_InstantiateJsPlugin(benchmark::State& state) {
  auto compiled = component::compile_component(*engine(), fixture("js_greeter.wasm"));
  if (!compiled) return state.SkipWithError(compiled.error().full().c_str());
  component::Linker linker;
  if (auto added = wasi::add_to_linker(linker); !added) return state.SkipWithError(added.error().full().c_str());
  for (auto _ : state) {
    component::Store store(engine(), std::make_shared<wasi::WasiContext>());
    auto instance = linker.instantiate(store, *compiled);
    if (!instance) state.SkipWithError(instance.error().full().c_str());
    benchmark::DoNotOptimize(instance);
  }
}
BENCHMARK(BM_InstantiateJsPlugin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
