// Packing and unpacking cost of a typical response body: a list of records with text, numbers and
// a nested list each. Both directions should grow linearly with the number of records.

#include <benchmark/benchmark.h>

#include <string>

#include "plugin_manager/wit/value_tree.h"

namespace {

using tamso::models::DataList;
using tamso::models::DataValue;

DataValue records(std::int64_t count) {
  DataList items;
  for (std::int64_t i = 0; i < count; ++i) {
    items.push_back(DataValue::map({{"id", DataValue::integer(i)},
                                    {"name", DataValue::string("pet number " + std::to_string(i))},
                                    {"tags", DataValue::list({DataValue::string("a"), DataValue::string("b")})},
                                    {"weight", DataValue::real(1.5)}}));
  }
  return DataValue::list(std::move(items));
}

void BM_Pack(benchmark::State& state) {
  const DataValue value = records(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(tamso::plugin_manager::wit::pack_data_value(value));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Pack)->Range(64, 8192)->Complexity(benchmark::oN);

void BM_Unpack(benchmark::State& state) {
  const auto tree = tamso::plugin_manager::wit::pack_data_value(records(state.range(0))).value();
  for (auto _ : state) benchmark::DoNotOptimize(tamso::plugin_manager::wit::unpack_data_value(tree));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Unpack)->Range(64, 8192)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
