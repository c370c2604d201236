// Per-operation cost, start-up and peak memory of tamso-verify, side by side in one run:
//  - the floor: a C loop making the same GET requests on one keep-alive connection and checking one
//    JSON field of each answer;
//  - curl: one whole request as a process, and its start-up to the request;
//  - the libnode floor: a process that only opens Debian's libnode, and one that also starts V8 as
//    tamso-verify does (libnode_floor): what any start-up with a plug-in pays before its own work;
//  - tamso-verify at N = 100, 1,000 and 5,000 GET operations through the C plug-ins http-ops and
//    json-format (each answer's "name" checked), and with the componentize-js demo plug-in at 1,000;
// all against the tests' loopback server on 127.0.0.1 (cpp-httplib, connections kept open). Figures
// are medians of RUNS runs (default 3); wall-clock figures move with the machine's load. Usage:
// verify_cost_bench [RUNS [TAMSO_VERIFY]]; the second argument measures another tamso-verify build
// (to compare two builds on the same machine).
// `verify_cost_bench --hold` sets up the same world, prints a command that runs tamso-verify on it
// (to run under a profiler) and keeps the servers up until standard input ends.

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/loopback_server.h"
#include "verifier/pets_api.h"
#include "verify_program/program_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using tamso::support::testing::LoopbackServer;
using tamso::verify_program::testing::VerifyWorld;

struct Measure {
  double seconds = 0;         ///< the whole process
  double first_request = -1;  ///< from the start to the server's first request
  double cpu = 0;             ///< user and system time of the process, all threads
  long peak_kib = 0;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Runs `argv` in `cwd` with `env`, output discarded; its time, start-up to the first request at
// `server` and peak resident size. Stops the bench when the program fails.
Measure run(LoopbackServer& server, const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> args, vars;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  server.forget();
  const auto start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data()) != 0) {
    std::fprintf(stderr, "cannot start %s\n", args[0]);
    std::exit(1);
  }
  int raw = 0;
  rusage usage{};
  wait4(pid, &raw, 0, &usage);
  const auto end = Clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0], WIFEXITED(raw) ? WEXITSTATUS(raw) : -1);
    std::exit(1);
  }
  Measure m;
  m.seconds = std::chrono::duration<double>(end - start).count();
  const auto requests = server.requests();
  if (!requests.empty()) m.first_request = std::chrono::duration<double>(requests.front().received - start).count();
  m.peak_kib = usage.ru_maxrss;
  m.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return m;
}

// The medians of `runs` runs (the peak: the largest).
Measure median_of(int runs, LoopbackServer& server, const std::vector<std::string>& argv,
                  const std::vector<std::string>& env, const std::string& cwd) {
  std::vector<double> seconds, first, cpu;
  Measure out;
  for (int i = 0; i < runs; ++i) {
    const Measure m = run(server, argv, env, cwd);
    seconds.push_back(m.seconds);
    first.push_back(m.first_request);
    cpu.push_back(m.cpu);
    out.peak_kib = std::max(out.peak_kib, m.peak_kib);
  }
  out.seconds = median(seconds);
  out.first_request = median(first);
  out.cpu = median(cpu);
  return out;
}

// The floor: `count` GET requests on one keep-alive connection, each answer read whole (by its
// Content-Length) and its "name" field checked. Seconds per request.
double floor_per_request(std::uint16_t port, int count) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  char buffer[8192];
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const int id = 1 + i % 2;
    char request[128];
    const int length = std::snprintf(request, sizeof request, "GET /pets/%d HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", id);
    if (::send(fd, request, static_cast<std::size_t>(length), 0) != length) std::exit(1);
    std::size_t have = 0;
    const char* head_end = nullptr;
    while (!head_end) {
      const ssize_t n = ::recv(fd, buffer + have, sizeof buffer - have - 1, 0);
      if (n <= 0) std::exit(1);
      have += static_cast<std::size_t>(n);
      buffer[have] = 0;
      head_end = std::strstr(buffer, "\r\n\r\n");
    }
    const char* length_field = strcasestr(buffer, "content-length:");
    const std::size_t body_length = length_field ? std::strtoul(length_field + 15, nullptr, 10) : 0;
    const std::size_t total = static_cast<std::size_t>(head_end + 4 - buffer) + body_length;
    while (have < total) {
      const ssize_t n = ::recv(fd, buffer + have, sizeof buffer - have - 1, 0);
      if (n <= 0) std::exit(1);
      have += static_cast<std::size_t>(n);
    }
    buffer[have] = 0;
    if (!std::strstr(head_end, id == 1 ? "\"name\":\"Rex\"" : "\"name\":\"Tom\"")) {
      std::fprintf(stderr, "unexpected answer\n");
      std::exit(1);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return seconds / count;
}

std::string test_case(const std::string& plugins, int operations) {
  std::string text = "tamso-testcase-file: v1\ntitle: Bench\nsources:\n  - {name: api, path: pets.ops}\nplugins: [" +
                     plugins + "]\noperations:\n";
  for (int i = 0; i < operations; ++i) {
    const int id = 1 + i % 2;
    text += fmt::format(
        "  op-{:05}: {{target: 'api:getPet', parameters: {{request: {{path: {{id: {}}}}}}}, "
        "expected: {{response: {{statusCode: 200, body: {{name: {}}}}}}}}}\n",
        i, id, id == 1 ? "Rex" : "Tom");
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bool hold = argc > 1 && std::strcmp(argv[1], "--hold") == 0;
  const int runs = argc > 1 && !hold ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string verify_path = argc > 2 && !hold ? argv[2] : TAMSO_VERIFY_PATH;
  LoopbackServer server{tamso::verifier::testing::pets_api, {.keep_alive = true}};
  VerifyWorld world;
  const auto c_plugins = world.dir() / "c-plugins";
  std::filesystem::create_directories(c_plugins);
  const std::filesystem::path built(TAMSO_PLUGIN_FIXTURE_DIR);
  std::filesystem::copy_file(built / "http_ops.wasm", c_plugins / "http-ops.plugin");
  std::filesystem::copy_file(built / "json_format.wasm", c_plugins / "json-format.plugin");
  world.write("pets.ops", "getPet GET /pets/{id} Get one pet\n");
  const std::vector<int> sizes{1, 100, 1000, 5000};
  for (int n : sizes) world.write(fmt::format("c-{}.yaml", n), test_case("{name: http-ops}, {name: json-format}", n));
  world.write("js-1000.yaml", test_case("{name: demo-ops}", 1000));

  const std::vector<std::string> env{"HOME=" + world.home().string(), "XDG_CONFIG_HOME=" + (world.dir() / "xdg").string(),
                                     "PATH=/usr/bin:/bin", "NO_COLOR=1", "TAMSO_HOME_DIR=" + world.home().string()};
  const std::string cwd = world.work().string();
  const std::string url = server.url();

  if (hold) {
    world.write_settings(fmt::format("plugin_dir = \"{}\"", c_plugins.string()));
    std::printf("cd %s && env -i", cwd.c_str());
    for (const auto& v : env) std::printf(" %s", v.c_str());
    std::printf(" %s -l warn -u %s -f c-1000.yaml\n", verify_path.c_str(), url.c_str());
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
  }

  // The floor, warmed up once.
  floor_per_request(server.port(), 200);
  std::vector<double> floors;
  for (int i = 0; i < std::max(runs, 3); ++i) floors.push_back(floor_per_request(server.port(), 5000));
  const double floor = median(floors);

  const Measure curl = median_of(runs, server, {"curl", "-s", "-o", "/dev/null", url + "/pets/1"}, env, cwd);

  const Measure libnode_load = median_of(runs, server, {TAMSO_LIBNODE_FLOOR_PATH, "load"}, env, cwd);
  const Measure libnode_start = median_of(runs, server, {TAMSO_LIBNODE_FLOOR_PATH, "start"}, env, cwd);

  world.write_settings(fmt::format("plugin_dir = \"{}\"", c_plugins.string()));
  std::vector<Measure> verify;
  for (int n : sizes) {
    verify.push_back(median_of(n >= 5000 ? std::min(runs, 3) : runs, server,
                               {verify_path, "-l", "warn", "-u", url, "-f", fmt::format("c-{}.yaml", n)}, env, cwd));
    const int requests = static_cast<int>(server.requests().size());
    if (n > 1 && requests != n) {
      std::fprintf(stderr, "tamso-verify made %d requests for %d operations\n", requests, n);
      return 1;
    }
  }
  const int connections = server.connections();
  world.write_settings(fmt::format("plugin_dir = \"{}\"", TAMSO_DEMO_PLUGIN_DIR));
  const Measure js = median_of(std::min(runs, 3), server,
                               {verify_path, "-l", "warn", "-u", url, "-f", "js-1000.yaml"}, env, cwd);

  std::printf("%s\nMedians of %d runs; wall-clock figures move with the machine's load.\n\n", verify_path.c_str(), runs);
  std::printf("%-46s %12s %14s %12s %10s\n", "", "wall time", "to 1st request", "peak RSS", "CPU time");
  std::printf("%-46s %9.1f us\n", "floor: C loop, one keep-alive connection", floor * 1e6);
  std::printf("%-46s %9.2f ms %11.2f ms %8ld KiB %7.3f s\n", "curl, one request", curl.seconds * 1e3,
              curl.first_request * 1e3, curl.peak_kib, curl.cpu);
  for (const auto& [label, m] : {std::pair{"libnode load floor: opening libnode only", libnode_load},
                                 std::pair{"libnode load floor: opening it, starting V8", libnode_start}})
    std::printf("%-46s %9.2f ms %14s %8ld KiB %7.3f s\n", label, m.seconds * 1e3, "", m.peak_kib, m.cpu);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::printf("%-46s %9.3f s %12.2f ms %8ld KiB %7.3f s\n",
                fmt::format("tamso-verify, C plug-ins, {} operation{}", sizes[i], sizes[i] == 1 ? "" : "s").c_str(),
                verify[i].seconds, verify[i].first_request * 1e3, verify[i].peak_kib, verify[i].cpu);
  }
  std::printf("%-46s %9.3f s %12.2f ms %8ld KiB %7.3f s\n", "tamso-verify, JS plug-in, 1000 operations", js.seconds,
              js.first_request * 1e3, js.peak_kib, js.cpu);
  std::printf("\nconnections opened by the last C run of 5000 operations: %d\n", connections);

  std::printf("\nper operation (time beyond the 1-operation run, divided by the extra operations):\n");
  for (std::size_t i = 1; i < sizes.size(); ++i) {
    const double per_op = (verify[i].seconds - verify[0].seconds) / (sizes[i] - 1);
    const double cpu_per_op = (verify[i].cpu - verify[0].cpu) / (sizes[i] - 1);
    std::printf("  N=%-5d %8.1f us  = %5.1fx the floor (goal 2x, done at 3x); CPU time %.1f us\n", sizes[i],
                per_op * 1e6, per_op / floor, cpu_per_op * 1e6);
  }
  std::printf("start-up to the first request: %.1f ms = %.1fx curl's whole request (goal 3x)\n",
              verify[0].first_request * 1e3, verify[0].first_request / curl.seconds);
  std::printf("libnode load floor: opening libnode %.1f ms = %.1fx curl's whole request; with V8 started %.1f ms = %.1fx\n",
              libnode_load.seconds * 1e3, libnode_load.seconds / curl.seconds, libnode_start.seconds * 1e3,
              libnode_start.seconds / curl.seconds);
  std::printf("peak RSS, 1000 operations, C plug-ins: %.1f MiB (goal 50 MiB); JS plug-in: %.1f MiB\n",
              verify[2].peak_kib / 1024.0, js.peak_kib / 1024.0);
  std::printf("memory kept per operation (5000 vs 1000 operations): %.2f KiB\n",
              static_cast<double>(verify[3].peak_kib - verify[2].peak_kib) / 4000);
  return 0;
}
