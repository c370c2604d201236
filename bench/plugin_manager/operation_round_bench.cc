// The host's cost of one prepare + invoke + validate round through the plug-in that owns an operation,
// with the invoke answer yielding to a data-format plug-in for parsing, as an OpenAPI plug-in does.
// The plug-ins are scripted, so what is measured is the manager's side: owner lookup, value trees,
// the catalogue search for the content type and the task loop; no HTTP request is made.

#include <benchmark/benchmark.h>

#include "plugin_manager/fake_plugin.h"
#include "plugin_manager/plugin_operations.h"

namespace tamso::plugin_manager {
namespace {

using models::DataValue;
using namespace testing;

DataValue map_of(std::initializer_list<std::pair<const std::string, DataValue>> entries) {
  return DataValue::map(models::DataMap(entries));
}

void BM_OperationRound(benchmark::State& state) {
  Catalogue catalogue;
  CoreCallbacks callbacks;
  FakeDirectory plugins;
  auto oas = plugins.add(std::make_shared<FakePlugin>("oas", "1.0.0", std::vector{capability(2, "oas")}));
  auto json = plugins.add(std::make_shared<FakePlugin>(
      "json", "1.0.0", std::vector{capability(8, "json", {{"content-type", str("application/json")}})}));
  (void)catalogue.register_plugin(oas->manifest());
  (void)catalogue.register_plugin(json->manifest());

  const DataValue prepared = map_of({{"method", str("GET")}, {"path", str("/pets/7")}, {"headers", DataValue::map()}});
  const DataValue response = map_of({{"status_code", DataValue::uinteger(200)}, {"body", str(R"({"id":7,"name":"Rex"})")}});
  json->on_data_format = [&](DataFormatOperation, const DataValue&) {
    return completed_ok(map_of({{"id", DataValue::integer(7)}, {"name", str("Rex")}}));
  };
  oas->on_continue = [&](const ContinueCall&) { return completed_ok(response); };
  int step = 0;
  oas->on_operation = [&]() -> Result<wit::TaskResult> {
    switch (step++ % 3) {
      case 0: return completed_ok(prepared);
      case 1: return yield_to("data-format", "application/json", "parse", response, str("invoke"));
      default: return completed_ok(DataValue());
    }
  };

  const PluginServices services{catalogue, callbacks, plugins};
  const wit::WitDataValue parameters = pack(map_of({{"id", DataValue::integer(7)}}));
  const wit::WitDataValue expected = pack(map_of({{"status", DataValue::integer(200)}}));
  for (auto _ : state) {
    auto ready = prepare_operation(services, "oas", "petstore", "getPet", parameters);
    auto result = invoke_operation(services, "oas", "petstore", "getPet", "http://127.0.0.1:8080", *ready);
    auto valid = validate_operation(services, "oas", "petstore", "getPet", expected, std::move(*result));
    benchmark::DoNotOptimize(valid);
    oas->calls.clear();
    oas->continued.clear();
    json->calls.clear();
  }
}
BENCHMARK(BM_OperationRound)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamso::plugin_manager

BENCHMARK_MAIN();
