// Writing and reading back the results file of a run with 10,000 operations.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "verifier/results_file.h"

namespace {

using tamso::models::DataValue;
using namespace tamso::verifier;

// The two constants multiply to the 10,000 operations of the run.
constexpr int kTestCases = 100;
constexpr int kOperationsPerTestCase = 100;

// One failure in ten, with details the size a validation error usually has.
RunResults make_results() {
  RunResults results;
  for (int t = 0; t < kTestCases; ++t) {
    std::vector<OperationResult> list;
    for (int o = 0; o < kOperationsPerTestCase; ++o) {
      OperationResult result{fmt::format("operation-{}", o), fmt::format("petstore/getPet{}", o), std::nullopt,
                             OperationOutcome::ok(), std::nullopt};
      // Picks operations 0, 10, 20 up to 90, which is ten failures per test case and 1,000 in the
      // whole run.
      if (o % 10 == 0) {
        result.result = OperationOutcome::error("Response did not match the expected schema");
        result.details =
            DataValue::map({{"custom validation", DataValue::list({
                                                      DataValue::string("$status -> expected 200, got 404"),
                                                      DataValue::string("$body.id -> missing"),
                                                  })}});
      }
      list.push_back(std::move(result));
    }
    results.add(fmt::format("Test case {}", t), std::move(list));
  }
  return results;
}

// The literals 9000 and 1000 match the passes and failures make_results builds from 100 * 100
// operations. They don't follow the constants, so change them together.
const VerificationStats kStats{kTestCases, 0, kTestCases, kTestCases* kOperationsPerTestCase, 9000, 1000, 0};

std::filesystem::path scratch_dir() {
  // mkdtemp overwrites the six X characters in place and creates the directory, so it needs a
  // writable string. The returned pointer refers to that string and is turned into a path before
  // the string is destroyed.
  std::string pattern = (std::filesystem::temp_directory_path() / "tamso-results-bench-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

void BM_WriteResultsFile(benchmark::State& state) {
  // Built once before the loop, so only encoding and writing are timed.
  const RunResults results = make_results();
  const auto dir = scratch_dir();
  for (auto _ : state) {
    auto path = write_results_file(dir, kStats, results, {}, "0.0.13");
    if (!path) state.SkipWithError(path.error().full().c_str());
    // Removing the file is left out of the time, and it keeps the directory from filling up as
    // iterations go on.
    state.PauseTiming();
    std::filesystem::remove(*path);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteResultsFile)->Unit(benchmark::kMillisecond);

void BM_ReadResultsFile(benchmark::State& state) {
  const auto dir = scratch_dir();
  // One file is written up front and read again in every iteration, so the time covers reading
  // alone.
  const auto path = write_results_file(dir, kStats, make_results(), {}, "0.0.13");
  if (!path) return state.SkipWithError(path.error().full().c_str());
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(*path));
  for (auto _ : state) {
    auto output = read_results_file(*path);
    if (!output) state.SkipWithError(output.error().full().c_str());
    benchmark::DoNotOptimize(output);
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReadResultsFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
