// Peak memory of tamso-view showing a 20 MB results file in each of its forms: the program runs
// once per form with its output going to /dev/null, and its peak resident size is printed with its
// ratio to the file's size.
//
//   view_memory_bench [FILE]   measures FILE instead of a generated file

#include <fmt/format.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "results/sample_results.h"
#include "verifier/output_codec.h"
#include "verifier/results_file.h"

namespace {

namespace fs = std::filesystem;
using namespace tamso;

constexpr std::uintmax_t kTargetBytes = 20u * 1000 * 1000;
constexpr int kOperationsPerTestCase = 100;

std::string encode(int test_cases) {
  const verifier::LocalTime time{std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1)),
                                 std::chrono::seconds(0)};
  auto bytes = verifier::encode_results_file(
      verifier::make_output(time, {}, bench::make_sample_results({test_cases, kOperationsPerTestCase, "", true}), {"/work/tests/pets.yaml"}, "0.0.13"));
  if (!bytes) throw std::runtime_error(bytes.error().full());
  return std::move(*bytes);
}

void print_peak(const char* name, long max_rss_kib, std::uintmax_t file_bytes) {
  const double peak = static_cast<double>(max_rss_kib) * 1024.0;
  std::printf("%-6s %8.1f MB peak, %5.1f x the file\n", name, peak / 1e6, peak / static_cast<double>(file_bytes));
  std::fflush(stdout);
}

// Runs `work` in a child and prints the child's peak resident memory against `file_bytes`.
void measure(const char* name, std::uintmax_t file_bytes, const std::function<void()>& work) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    work();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    print_peak(name, usage.ru_maxrss, file_bytes);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Runs tamso-view with `form` (or none) over `path` and prints its peak resident memory.
void measure_view(const char* name, const char* form, const fs::path& path, std::uintmax_t file_bytes) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::FILE* null = std::freopen("/dev/null", "w", stdout);
    if (null == nullptr) ::_exit(126);
    if (*form == '\0') {
      ::execl(TAMSO_VIEW_PATH, TAMSO_VIEW_PATH, path.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execl(TAMSO_VIEW_PATH, TAMSO_VIEW_PATH, form, path.c_str(), static_cast<char*>(nullptr));
    }
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("%-6s tamso-view failed (status %d)\n", name, status);
    return;
  }
  print_peak(name, usage.ru_maxrss, file_bytes);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path path;
  fs::path scratch;
  if (argc > 1) {
    path = argv[1];
  } else {
    std::string pattern = (fs::temp_directory_path() / "tamso-view-bench-XXXXXX").string();
    scratch = ::mkdtemp(pattern.data());
    path = scratch / "verification.run.20260301000000";
    // Written in a child too, so that the parent and every measured child start small.
    measure("write", kTargetBytes, [&] {
      const auto per_test_case = encode(10).size() / 10;
      std::ofstream(path, std::ios::binary) << encode(static_cast<int>(kTargetBytes / per_test_case));
    });
  }
  const std::uintmax_t bytes = fs::file_size(path);
  std::printf("results file %s: %.1f MB\n", path.c_str(), static_cast<double>(bytes) / 1e6);
  measure_view("text", "", path, bytes);
  measure_view("json", "--json", path, bytes);
  measure_view("yaml", "--yaml", path, bytes);
  if (!scratch.empty()) fs::remove_all(scratch);
  return 0;
}
