// Per-request cost of the HTTP client over one keep-alive connection on loopback, next to the
// curl command-line tool sending the same requests in one process. Both run batches of
// kBatch GET requests; compare the times per batch (the goal: the client within 1.5x of curl).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "web/http_client.h"
#include "web/client_test_server.h"

extern char** environ;

namespace tamso::web {
namespace {

constexpr int kBatch = 200;

support::testing::LoopbackServer& server() {
  static support::testing::LoopbackServer instance = testing::client_test_server();
  return instance;
}

void BM_ClientKeepAlive(benchmark::State& state) {
  ClientOptions options;
  options.proxy = ProxySettings::none();
  const auto client = HttpClient::create(options);
  Request request;
  request.url = *Url::parse(server().url("/conn"));
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto response = client->send(request);
      if (!response || response->status != 200) state.SkipWithError("request failed");
      benchmark::DoNotOptimize(response);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ClientKeepAlive)->Unit(benchmark::kMillisecond)->UseRealTime();

// One curl process per batch, all URLs on its command line, so it keeps one connection too.
void BM_CurlCommandLine(benchmark::State& state) {
  std::vector<std::string> args = {"curl", "--silent", "--noproxy", "*"};
  for (int i = 0; i < kBatch; ++i) args.push_back(server().url("/conn"));
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("curl could not be started");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
  posix_spawn_file_actions_destroy(&actions);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_CurlCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tamso::web

BENCHMARK_MAIN();
