// One prepare + invoke + validate round through the component plug-in http-ops (with json-format
// parsing the response and comparing it) against the loopback pets API. The HTTP request itself is
// measured apart, by sending the same request through the host's http function directly; the counter
// "host_us_excluding_http" is the round's time less that, in microseconds.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "pets_api.h"
#include "plugin_manager/http_host.h"
#include "plugin_manager/loaded_file.h"
#include "plugin_manager/plugin_manager.h"
#include "plugin_manager/plugin_operations.h"
#include "plugin_manager/wit/value_tree.h"
#include "support/log_filter.h"
#include "support/logger.h"

namespace tamso::plugin_manager {
namespace {

using models::DataValue;
using Clock = std::chrono::steady_clock;

DataValue map_of(std::initializer_list<std::pair<const std::string, DataValue>> entries) {
  return DataValue::map(models::DataMap(entries));
}

struct NullSink : log::Sink {
  void write(const log::Record&) override {}
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void BM_ComponentOperationRound(benchmark::State& state) {
  // Log records made on this thread go to a sink that drops them, so the timings include no log
  // output.
  log::ThreadLoggerGuard quiet(log::Filter(log::Level::Warn), std::make_unique<NullSink>());
  // The server has to outlive both loops: the timed rounds and the direct requests after them use
  // its URL.
  support::testing::LoopbackServer server{verifier::testing::pets_api};
  config::Settings settings;
  settings.home_dir = std::filesystem::temp_directory_path().string();
  auto manager = build_plugin_linker(settings, nullptr, "bench");
  if (!manager) return state.SkipWithError(manager.error().full().c_str());
  // Both plug-ins must be loaded and in the catalogue before the operations file is read: http-ops
  // owns the operation and json-format handles its response body.
  for (const char* file : {"http_ops.wasm", "json_format.wasm"}) {
    auto plugin = (*manager)->load_plugin_file(std::string(TAMSO_PLUGIN_FIXTURE_DIR) + "/" + file);
    if (!plugin) return state.SkipWithError(plugin.error().full().c_str());
    (void)(*manager)->add_to_catalogue((*plugin)->manifest());
  }
  // The process id in the name keeps two runs at the same time from sharing the file.
  const auto ops = std::filesystem::temp_directory_path() / fmt::format("tamso-round-{}.ops", ::getpid());
  std::ofstream(ops) << "getPet GET /pets/{id} Get one pet\n";
  // The loader takes the path as well as an open read-only descriptor, so the file must be written
  // before this line.
  const int fd = ::open(ops.c_str(), O_RDONLY | O_CLOEXEC);
  auto loaded = load_file_through_plugin(**manager, "http-ops", models::CapabilityKind::operation_file(), "api",
                                         ops.string(), fd);
  ::close(fd);
  // The file is closed and removed before the result is checked, so a failed load leaves nothing
  // behind in the temporary directory.
  std::filesystem::remove(ops);
  if (!loaded) return state.SkipWithError(loaded.error().full().c_str());

  const auto services = (*manager)->services();
  // Both trees are packed once, ahead of the loop, so building them is not part of the round's
  // time.
  const wit::WitDataValue parameters =
      *wit::pack_data_value(map_of({{"request", map_of({{"path", map_of({{"id", DataValue::integer(1)}})}})}}));
  const wit::WitDataValue expected =
      *wit::pack_data_value(map_of({{"response", map_of({{"statusCode", DataValue::integer(200)},
                                                         {"body", map_of({{"name", DataValue::string("Rex")}})}})}}));

  double prepare_seconds = 0, invoke_seconds = 0;
  double round_seconds = 0;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    // Each later step runs only if the one before succeeded. Otherwise it passes that error on, so
    // the single check at the end of the round reports the first failure.
    auto ready = prepare_operation(services, "http-ops", "api", "getPet", parameters);
    prepare_seconds += seconds_since(start);
    const auto invoke_start = Clock::now();
    auto result = ready ? invoke_operation(services, "http-ops", "api", "getPet", server.url(), *ready)
                        : TaskOutcome<wit::WitDataValue>(std::unexpect, ready.error());
    invoke_seconds += seconds_since(invoke_start);
    auto valid = result ? validate_operation(services, "http-ops", "api", "getPet", expected, std::move(*result))
                        : TaskOutcome<void>(std::unexpect, result.error());
    // This span starts at the prepare call and covers all three steps, so validation, which has no
    // counter of its own, is about round_us less prepare_us and invoke_us.
    round_seconds += seconds_since(start);
    ++rounds;
    if (!valid) return state.SkipWithError(valid.error().full().c_str());
  }

  // The same request straight through the host's http function.
  const DataValue request = map_of({{"base-uri", DataValue::string(server.url())},
                                    {"method", DataValue::string("GET")},
                                    {"path", DataValue::string("/pets/1")}});
  // The path is what the template /pets/{id} gives for the id 1 above. As many requests are sent
  // as there were rounds, so the two totals can be subtracted directly.
  double http_seconds = 0;
  for (std::int64_t i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    auto response = execute_http_request(request, HttpHostOptions{"bench"});
    http_seconds += seconds_since(start);
    benchmark::DoNotOptimize(response);
  }
  // Guards the divisions when no round ran.
  if (rounds > 0) {
    state.counters["prepare_us"] = prepare_seconds * 1e6 / static_cast<double>(rounds);
    state.counters["invoke_us"] = invoke_seconds * 1e6 / static_cast<double>(rounds);
    state.counters["round_us"] = round_seconds * 1e6 / static_cast<double>(rounds);
    state.counters["http_us"] = http_seconds * 1e6 / static_cast<double>(rounds);
    // With 2000 rounds taking 1.0 s and the direct requests 0.6 s, this gives 0.4 * 1e6 / 2000 =
    // 200 microseconds a round.
    state.counters["host_us_excluding_http"] = (round_seconds - http_seconds) * 1e6 / static_cast<double>(rounds);
  }
}
// A fixed count stops the library from calling the function again with growing counts, which would
// repeat the plug-in loading, and it also fixes the number of direct requests at 2000.
BENCHMARK(BM_ComponentOperationRound)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The floor under every call above: one export call with a short text and a bool answer
// (data-format.supports-content-type of json-format).
void BM_ComponentTrivialCall(benchmark::State& state) {
  log::ThreadLoggerGuard quiet(log::Filter(log::Level::Warn), std::make_unique<NullSink>());
  config::Settings settings;
  settings.home_dir = std::filesystem::temp_directory_path().string();
  auto manager = build_plugin_linker(settings, nullptr, "bench");
  if (!manager) return state.SkipWithError(manager.error().full().c_str());
  // The call goes straight to the loaded plug-in object, so no catalogue entry is needed.
  auto plugin = (*manager)->load_plugin_file(std::string(TAMSO_PLUGIN_FIXTURE_DIR) + "/json_format.wasm");
  if (!plugin) return state.SkipWithError(plugin.error().full().c_str());
  for (auto _ : state) benchmark::DoNotOptimize((*plugin)->can_handle_content_type("application/json"));
}
BENCHMARK(BM_ComponentTrivialCall)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tamso::plugin_manager
