// A verify run of 1,000 operations against the loopback pets API. The counter "verifier_us_per_op"
// is the verifier's own time per operation: the run's time minus the time the server spent answering,
// divided by the number of operations (it still holds the HTTP client's connection set-up).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "api_server.h"
#include "run_world.h"
#include "verifier/verify_run.h"

namespace {

using namespace tamso;
using namespace tamso::verifier;

constexpr int kOperations = 1000;

std::filesystem::path write_files() {
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("tamso-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "pets.ops") << "getPet GET /pets/{id} Get one pet\n";
  std::ofstream(dir / "pets.dataset.json") << R"({"datasets": [{"name": "pets", "data": {"id": 1, "name": "Rex"}}]})";
  std::ofstream test_case(dir / "bench.yaml");
  test_case << "tamso-testcase-file: v1\ntitle: Bench\nsources:\n  - {name: api, path: pets.ops}\n"
               "  - {name: data, path: pets.dataset.json}\nplugins: [{name: pets-ops}, {name: pets-data}]\n"
               "operations:\n";
  for (int i = 0; i < kOperations; ++i) {
    test_case << fmt::format(
        "  op-{:04}:\n    target: api:getPet\n    dataset: pets\n    sequence: {}\n"
        "    parameters: {{request: {{path: {{id: '${{dataset:id}}'}}}}}}\n"
        "    expected: {{response: {{statusCode: 200, body: {{name: '${{dataset:name}}'}}}}}}\n",
        i, i);
  }
  return dir;
}

void BM_VerifyRun(benchmark::State& state) {
  const auto dir = write_files();
  testing::ApiServer server;
  testing::TestLogCapture capture(log::Level::Warn);
  double verifier_seconds = 0;
  std::int64_t operations = 0;
  for (auto _ : state) {
    auto bus = std::make_shared<models::EventBus>();
    auto host = std::make_shared<testing::FakeHost>(bus);
    host->make_available(testing::make_pets_operations_plugin());
    host->make_available(testing::make_pets_data_plugin());
    auto engine = std::make_shared<script_engine::ScriptEngine>(bus, "bench");
    VerifyOptions options;
    options.test_files = {dir / "bench.yaml"};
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
BENCHMARK(BM_VerifyRun)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
