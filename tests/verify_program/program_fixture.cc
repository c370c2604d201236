/*
 * Builds a scratch world for a test and runs programs inside it. The constructor makes the home
 * and working folders; write_settings then points the settings file at the world's own local
 * servers and must come before a run that needs a tenant. Both verify and run end in run_process
 * with a fixed environment, the caller's additions and the working folder. Usage events go to the
 * metrics server, and metrics_bodies reads them back from its recorded requests. The demo API is a
 * child process that starts on the first api_url call and lives as long as the world.
 */
#include "verify_program/program_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tamso::verify_program::testing {

namespace {

using auth::testing::c_strings;
using auth::testing::wait_for_exit;

}  // namespace


std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The extra sources are pasted into the YAML list as they are, so each entry needs the two-space
// indentation and a final newline; without the newline, `plugins:` would join the last entry.
std::string pets_test_case(const std::string& get_pet_status, const std::string& extra_sources) {
  return "tamso-testcase-file: v1\n"
         "title: Pets\n"
         "sources:\n"
         "  - {name: api, path: pets.ops}\n" +
         extra_sources +
         "plugins:\n"
         "  - name: demo-ops\n"
         "operations:\n"
         "  list: {target: 'api:listPets', sequence: 0, tags: [read], expected: {response: {statusCode: 200}}}\n"
         "  get-rex:\n"
         "    target: api:getPet\n"
         "    sequence: 1\n"
         "    tags: [slow]\n"
         "    parameters: {request: {path: {id: 1}}}\n"
         "    expected: {response: {statusCode: " +
         get_pet_status + ", body: {name: Rex}}}\n";
}

ChildServer::ChildServer(std::vector<std::string> argv) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe, from which the parent reads the
  // URL.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  std::vector<char*> args = c_strings(argv);
  char* no_env[] = {nullptr};
  const int spawned = ::posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), no_env);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  // Blocks until the first newline, so the server has announced its URL when the constructor
  // returns. The parent's write end is already closed, so a child that dies early gives end of
  // file here, not an endless wait.
  char c = 0;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') url_ += c;
  ::close(pipe_fds[0]);
}

ChildServer::~ChildServer() {
  // kill treats 0 and negative ids as process groups or every reachable process, so only a real
  // child id may get through.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  wait_for_exit(pid_);
}

VerifyWorld::VerifyWorld()
    : metrics_([](const support::testing::RecordedRequest&) { return support::testing::Answer{200, "OK", {}, "{}"}; }) {
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(work());
}

const std::string& VerifyWorld::api_url() {
  if (!api_) api_ = std::make_unique<ChildServer>(std::vector<std::string>{TAMSO_DEMO_API_PATH});
  return api_->url();
}

std::filesystem::path VerifyWorld::write(const std::string& name, const std::string& text) const {
  const auto path = work() / name;
  // Names may hold folders, as in `plugins/broken.plugin`.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void VerifyWorld::write_settings(const std::string& extra, bool with_tenant) const {
  // Opening truncates the file, so a later call replaces the earlier settings completely.
  std::ofstream out(home() / "tamso.config.toml");
  out << "token_store = \"" << (home() / "auth.tok").string() << "\"\n"
      << "token_store_key_material = \"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01\"\n"
      << "metrics_endpoint_url = \"" << metrics_.url() << "/metrics\"\n"
      << extra << "\n";
  // Goes last because TOML assigns keys after a table header to that table; top-level keys in
  // `extra` would otherwise land in `[tenant]`.
  if (with_tenant) out << "[tenant]\nurl = \"" << service_.url() << "\"\ntoken = \"api-token\"\n";
}

ProcessResult VerifyWorld::verify(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) const {
  return run(TAMSO_VERIFY_PATH, args, env);
}

ProcessResult VerifyWorld::run(const std::string& program, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env) const {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::map<std::string, std::string> full{{"HOME", home().string()},
                                          {"XDG_CONFIG_HOME", (dir() / "xdg").string()},
                                          {"PATH", "/usr/bin:/bin"},
                                          {"TAMSO_HOME_DIR", home().string()},
                                          {"NO_COLOR", "1"}};
  // Assignment lets the caller replace a default such as NO_COLOR as well as add names.
  for (const auto& [name, value] : env) full[name] = value;
  return run_process(argv, full, work());
}

std::vector<std::string> VerifyWorld::metrics_bodies() const {
  std::vector<std::string> bodies;
  for (const auto& request : metrics_.requests()) bodies.push_back(request.body);
  return bodies;
}

}  // namespace tamso::verify_program::testing
