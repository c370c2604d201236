// Per-operation overhead and peak memory of tamso-verify: a run of 1,000 operations and a run of none
// against the demo API, beside curl making the same 1,000 requests in one process. Each figure is the
// best of a few runs. Usage: verify_program_bench [RUNS]

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "verify_program/program_fixture.h"

namespace {

using tamso::verify_program::testing::VerifyWorld;

constexpr int kOperations = 1000;

struct Measure {
  // Starts far above a real run, so the first std::min in best_of replaces it.
  double seconds = 1e9;
  long peak_kib = 0;
  int status = 0;
};

// Runs `argv` in `cwd` with `env`, output discarded; wall time and the child's peak resident size.
Measure run(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The child starts in `cwd`, which is why main can pass bare file names such as many.yaml and
  // curl.config.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Both arrays only borrow the strings' buffers, so `argv` and `env` must outlive the spawn. Each
  // array ends with a null pointer, as exec requires.
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  // Taken after the arrays are built, so the time covers the spawn, the program's run and its
  // exit, but not this preparation.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  int raw = 0;
  rusage usage{};
  // wait4 reports the usage of this one child; getrusage with RUSAGE_CHILDREN would give the
  // largest peak of all children so far.
  wait4(pid, &raw, 0, &usage);
  posix_spawn_file_actions_destroy(&actions);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in KiB, so it needs no conversion.
  m.peak_kib = usage.ru_maxrss;
  // A child ended by a signal has no exit status and becomes -1, which best_of also treats as a
  // failure.
  m.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return m;
}

// Keeps the shortest time but the largest peak, and the two may come from different runs. A
// non-zero status ends the bench, since a failed run's time can't be compared; the large-body
// case, which is meant to fail, therefore calls run directly.
Measure best_of(int runs, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::string& cwd) {
  Measure best;
  for (int i = 0; i < runs; ++i) {
    const Measure m = run(argv, env, cwd);
    if (m.status != 0) {
      std::fprintf(stderr, "%s exited with status %d\n", argv[0].c_str(), m.status);
      std::exit(1);
    }
    best.seconds = std::min(best.seconds, m.seconds);
    best.peak_kib = std::max(best.peak_kib, m.peak_kib);
  }
  return best;
}

std::string test_case(int operations) {
  std::string text =
      "tamso-testcase-file: v1\ntitle: Bench\nsources:\n  - {name: api, path: pets.ops}\nplugins:\n"
      "  - name: demo-ops\noperations:";
  // An explicit empty map; the bare key would read as null in YAML.
  if (operations == 0) return text + " {}\n";
  text += "\n";
  for (int i = 0; i < operations; ++i) {
    // Doubled braces come out as single ones in fmt. For i = 3 the line starts with op-0003 and
    // asks for id 1 + 3 % 2 = 2, so the ids alternate between 1 and 2.
    text += fmt::format("  op-{:04}: {{target: 'api:getPet', parameters: {{request: {{path: {{id: {}}}}}}}, "
                        "expected: {{response: {{statusCode: 200}}}}}}\n",
                        i, 1 + i % 2);
  }
  return text;
}

// One operation whose expected body is a 50 MB text, which the demo API's answer does not match.
std::string large_scalar_test_case() {
  std::string body;
  // 50u << 20 is 52,428,800 bytes. Whole phrases of 53 bytes are added until that is reached, so
  // the text ends slightly above it, at 52,428,819.
  body.reserve(50u << 20);
  while (body.size() < (50u << 20)) body += "a line of the body with words and numbers 1234567890 ";
  // The phrase holds no colon, # or line break, so it can follow `body: ` as one plain YAML scalar
  // without quotes.
  return "tamso-testcase-file: v1\ntitle: Bench\nsources:\n  - {name: api, path: pets.ops}\nplugins:\n"
         "  - name: demo-ops\noperations:\n  op-1:\n    target: 'api:getPet'\n"
         "    parameters: {request: {path: {id: 1}}}\n    expected:\n      response:\n        body: " +
         body + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, and the max turns that, or a negative count, into one
  // run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  VerifyWorld world;
  world.write_settings(fmt::format("plugin_dir = \"{}\"", TAMSO_DEMO_PLUGIN_DIR));
  world.write("pets.ops", "getPet GET /pets/{id} Fetch one pet\n");
  world.write("many.yaml", test_case(kOperations));
  world.write("none.yaml", test_case(0));
  world.write("large.yaml", large_scalar_test_case());
  const std::string api = world.api_url();
  std::string curl_config;
  // curl applies an output option to a single URL, so each url line gets its own. The ids
  // alternate as in test_case, to ask for the same pets.
  for (int i = 0; i < kOperations; ++i) curl_config += fmt::format("url = \"{}/pets/{}\"\noutput = /dev/null\n", api, 1 + i % 2);
  world.write("curl.config", curl_config);

  // The child gets these variables and nothing from the caller's environment; home and settings
  // paths point into the temporary world.
  const std::vector<std::string> env{"HOME=" + world.home().string(), "XDG_CONFIG_HOME=" + (world.dir() / "xdg").string(),
                                     "PATH=/usr/bin:/bin", "NO_COLOR=1", "TAMSO_HOME_DIR=" + world.home().string()};
  const std::string cwd = world.work().string();
  const Measure many = best_of(runs, {TAMSO_VERIFY_PATH, "-l", "warn", "-u", api, "-f", "many.yaml"}, env, cwd);
  const Measure none = best_of(runs, {TAMSO_VERIFY_PATH, "-l", "warn", "-u", api, "-f", "none.yaml"}, env, cwd);
  const Measure curl = best_of(runs, {"curl", "-s", "-K", "curl.config"}, env, cwd);
  // Fails (the body differs), with every report written: results file, bundle, fix prompt.
  const Measure large =
      run({TAMSO_VERIFY_PATH, "-l", "warn", "-u", api, "-f", "large.yaml", "-o", "out", "--generate-fix-prompt"}, env, cwd);

  // Taking off the empty run removes start-up: 0.9 s against 0.1 s leaves 0.8 s, or 800 us for
  // each of the 1,000 operations.
  const double per_op_verify = (many.seconds - none.seconds) / kOperations * 1e6;
  // curl's own start-up stays in this figure, spread over the 1,000 requests: 0.2 s gives 200 us.
  const double per_op_curl = curl.seconds / kOperations * 1e6;
  std::printf("%-40s %12s %14s\n", "", "wall time", "peak RSS");
  std::printf("%-40s %10.3f s %11ld KiB\n", "tamso-verify, 1,000 operations", many.seconds, many.peak_kib);
  std::printf("%-40s %10.3f s %11ld KiB\n", "tamso-verify, no operations (start-up)", none.seconds, none.peak_kib);
  std::printf("%-40s %10.3f s %11ld KiB\n", "curl, 1,000 requests in one process", curl.seconds, curl.peak_kib);
  std::printf("%-40s %10.3f s %11ld KiB (exit status %d)\n", "tamso-verify, a 50 MB expected body", large.seconds,
              large.peak_kib, large.status);
  std::printf("per operation: tamso-verify %.1f us, curl %.1f us, overhead %.1f us\n", per_op_verify, per_op_curl,
              per_op_verify - per_op_curl);
  return 0;
}
