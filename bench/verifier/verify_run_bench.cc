// A verify run of 1,000 operations against the loopback pets API, once through the in-process C++
// stand-in plug-ins and once through the component plug-ins built from C over the real plug-in
// manager. The counter "verifier_us_per_op" is the verifier's own time per operation: the run's time
// minus the time the server spent answering, divided by the number of operations (it still holds the
// HTTP client's connection set-up, and for components the plug-in calls).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "pets_api.h"
#include "component_world.h"
#include "run_world.h"
#include "verifier/verify_run.h"

namespace {

using namespace tamso;
using namespace tamso::verifier;

constexpr int kOperations = 1000;

// The test case `name` running the operation 1,000 times through `operations` and `data_sets`.
void write_test_case(const std::filesystem::path& file, const std::string& operations, const std::string& data_sets,
                     const std::string& extra_plugins) {
  std::ofstream test_case(file);
  test_case << "tamso-testcase-file: v1\ntitle: Bench\nsources:\n  - {name: api, path: pets.ops}\n"
               "  - {name: data, path: pets.dataset.json}\n"
            << fmt::format("plugins: [{{name: {}}}, {{name: {}}}{}]\n", operations, data_sets, extra_plugins)
            << "operations:\n";
  for (int i = 0; i < kOperations; ++i) {
    test_case << fmt::format(
        "  op-{:04}:\n    target: api:getPet\n    dataset: pets\n    sequence: {}\n"
        "    parameters: {{request: {{path: {{id: '${{dataset:id}}'}}}}}}\n"
        "    expected: {{response: {{statusCode: 200, body: {{name: '${{dataset:name}}'}}}}}}\n",
        i, i);
  }
}

std::filesystem::path write_files() {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("tamso-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "pets.ops") << "getPet GET /pets/{id} Get one pet\n";
  std::ofstream(dir / "pets.dataset.json") << R"({"datasets": [{"name": "pets", "data": {"id": 1, "name": "Rex"}}]})";
  write_test_case(dir / "bench.yaml", "pets-ops", "pets-data", "");
  write_test_case(dir / "components.yaml", "http-ops", "json-datasets", ", {name: json-format}");
  testing::install_component_plugins(dir / "plugins");
  return dir;
}

// Runs `file` with the hosts that `make_host` makes, once per iteration.
template <typename MakeHost>
void run_bench(benchmark::State& state, const std::string& file, MakeHost make_host) {
  const auto dir = write_files();
  support::testing::LoopbackServer server{testing::pets_api};
  testing::TestLogCapture capture(log::Level::Warn);
  double verifier_seconds = 0;
  std::int64_t operations = 0;
  for (auto _ : state) {
    auto bus = std::make_shared<models::EventBus>();
    std::shared_ptr<VerifierHost> host = make_host(dir, bus);
    if (!host) {
      state.SkipWithError("the plug-in manager could not be made");
      break;
    }
    auto engine = std::make_shared<script_engine::ScriptEngine>(bus, "bench");
    VerifyOptions options;
    options.test_files = {dir / file};
    options.server_url = *web::Url::parse(server.url());
    const auto busy_before = server.busy_time();
    const auto start = std::chrono::steady_clock::now();
    auto run = run_verification(config::Settings{}, std::move(options), nullptr, host, engine,
                                std::chrono::nanoseconds(0), "bench", capture);
    const auto total = std::chrono::steady_clock::now() - start;
    if (!run || run->stats.operations_passed != kOperations) {
      state.SkipWithError(run ? "an operation failed" : run.error().full().c_str());
      break;
    }
    verifier_seconds += std::chrono::duration<double>(total - (server.busy_time() - busy_before)).count();
    operations += kOperations;
  }
  if (operations > 0) state.counters["verifier_us_per_op"] = verifier_seconds * 1e6 / static_cast<double>(operations);
  state.SetItemsProcessed(operations);
  std::filesystem::remove_all(dir);
}

void BM_VerifyRun(benchmark::State& state) {
  run_bench(state, "bench.yaml", [](const std::filesystem::path&, std::shared_ptr<models::EventBus> bus) {
    auto host = std::make_shared<testing::FakeHost>(bus);
    host->make_available(testing::make_pets_operations_plugin());
    host->make_available(testing::make_pets_data_plugin());
    return std::shared_ptr<VerifierHost>(host);
  });
}
BENCHMARK(BM_VerifyRun)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_VerifyRunComponents(benchmark::State& state) {
  run_bench(state, "components.yaml", [](const std::filesystem::path& dir, std::shared_ptr<models::EventBus> bus) {
    auto host = testing::make_component_host(dir / "plugins", std::move(bus));
    return host ? std::shared_ptr<VerifierHost>(*host) : nullptr;
  });
}
BENCHMARK(BM_VerifyRunComponents)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
