// Combining 1,000 results files of 100 operations each: the time and the peak memory of the scan,
// the merge and the bundle, each measured in a fresh child process.
//   re-runs:  every run holds the same 10 test cases of 10 operations (100 merged operations)
//   distinct: every run holds test cases of its own (100,000 merged operations)
//   held:     the re-run files decoded and all kept at once, for comparison with the fold

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "result_merge/result_merger.h"
#include "results/sample_results.h"
#include "result_merge/results_scan.h"
#include "verifier/results_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tamso;
using models::DataValue;

constexpr int kRuns = 1000;
constexpr int kTestCases = 10;
constexpr int kOperationsPerTestCase = 10;

void write_runs(const fs::path& out, const fs::path& test_case, bool distinct_keys) {
  fs::create_directories(out);
  const verifier::LoadedTestCase loaded{test_case, "", nullptr};
  const verifier::RunResults shared = bench::make_sample_results({kTestCases, kOperationsPerTestCase});
  const auto start = std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1));
  for (int run = 0; run < kRuns; ++run) {
    const verifier::LocalTime time{start + std::chrono::seconds(run), std::chrono::seconds(0)};
    const verifier::RunResults results = distinct_keys
        ? bench::make_sample_results({kTestCases, kOperationsPerTestCase, fmt::format("Run {} ", run)})
        : shared;
    auto written = verifier::write_results_file(out, {}, results, {&loaded, 1}, "0.0.13", time);
    if (!written) throw std::runtime_error(written.error().full());
  }
}

// Runs `work` in a child and prints its wall time and the child's peak resident memory.
void measure(const char* name, const std::function<void()>& work) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const auto started = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%-10s %8.3f s %8.1f MiB peak\n", name, took.count(), static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

void combine(const fs::path& out) {
  result_merge::ResultMerger merger;
  auto collected = result_merge::collect_results_files(out, [&](verifier::Output run) { merger.add_run(run); });
  if (!collected) throw std::runtime_error(collected.error().full());
  auto generated = result_merge::generator_main(out, std::move(merger), [](std::string_view, const DataValue&) {}, "0.0.13");
  if (!generated) throw std::runtime_error(generated.error().full());
  std::printf("%zu files, %zu test cases, bundle %ju bytes\n", *collected, generated->results.size(),
              static_cast<std::uintmax_t>(fs::file_size(generated->bundle)));
}

void hold_all(const fs::path& out) {
  std::vector<verifier::Output> runs;
  auto collected = result_merge::collect_results_files(out, [&](verifier::Output run) { runs.push_back(std::move(run)); });
  if (!collected) throw std::runtime_error(collected.error().full());
  std::printf("%zu files held\n", runs.size());
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "tamso-merge-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const fs::path test_case = dir / "pets.yaml";
  std::ofstream(test_case) << "tamso-testcase-file: v1\ntitle: Pets\nsources:\n  - {name: api, path: pets.ops}\n";
  // Written in children too, so that the parent stays small and each measured child starts small.
  measure("write", [&] {
    write_runs(dir / "reruns", test_case, false);
    write_runs(dir / "distinct", test_case, true);
  });
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(dir / "reruns")) bytes += entry.file_size();
  std::printf("%d results files of %d operations, %.1f MiB in all\n", kRuns, kTestCases * kOperationsPerTestCase,
              static_cast<double>(bytes) / (1024.0 * 1024.0));
  measure("re-runs", [&] { combine(dir / "reruns"); });
  measure("distinct", [&] { combine(dir / "distinct"); });
  measure("held", [&] { hold_all(dir / "reruns"); });
  fs::remove_all(dir);
  return 0;
}
