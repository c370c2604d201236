/*
 * Runs the tamso-auth program in directories and with settings that a test controls, either off
 * any terminal or on a pseudo-terminal that the test drives. AuthWorld::run() returns the finished
 * result, while run_on_terminal() hands back a PtyRun whose program is still going. The test then
 * alternates type() and wait_for(), which collects output in screen_, and ends with finish() for
 * the exit status. Both ways share one environment, working directory and token store, and
 * login_through_library() and stored() reach that store without starting the program.
 */
#include "tamso-auth/auth_world.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

#include "auth/auth_client.h"

namespace tamso::auth_cli::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using auth::testing::c_strings;
using auth::testing::environment_lines;
using auth::testing::wait_for_exit;

// A death by signal becomes 128 plus its number, as a shell reports it: SIGINT (2) gives 130. An
// exit with code 130 gives the same value, so callers cannot tell the two apart.
int decode_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

std::string read_file(const fs::path& path) { return auth::testing::read_whole_file(path); }

std::string utc_text(std::int64_t seconds) {
  std::time_t raw = seconds;
  std::tm utc{};
  gmtime_r(&raw, &utc);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour, utc.tm_min, utc.tm_sec);
}

PtyRun::PtyRun(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const fs::path& cwd, Options options) {
  winsize size{24, 80, 0, 0};
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  slave_name_ = ::ttyname(slave_);
  // Taken before the fork, so it holds the settings the program found; tests compare it with
  // stty() after the program has ended.
  stty_before_ = stty();
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = environment_lines(env);
  const std::string err_path = (streams_ / "err").string();
  int input[2] = {-1, -1};
  if (options.stdin_from_pipe && ::pipe(input) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  // setsid() must come first: only a session leader without a controlling terminal can take one
  // with TIOCSCTTY. With it, a Ctrl-C typed on the master can raise SIGINT in the program.
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave_, TIOCSCTTY, 0);
    ::dup2(options.stdin_from_pipe ? input[0] : slave_, 0);
    ::dup2(slave_, 1);
    if (options.stderr_to_file) ::dup2(::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    else ::dup2(slave_, 2);
    ::close(master_);
    // An ignored signal stays ignored across execve(), whereas a handler would be reset.
    if (options.ignore_interrupt) ::signal(SIGINT, SIG_IGN);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(args[0].c_str(), c_strings(args).data(), c_strings(vars).data());
    ::_exit(127);
  }
  // The write end stays open in this process: the program's standard input is a pipe with nothing
  // in it yet, never at its end.
  if (options.stdin_from_pipe) ::close(input[0]);
}

PtyRun::~PtyRun() {
  // Once finish() has reaped the process its pid may belong to another, so only a program without
  // a recorded status is killed.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    wait_for_exit(pid_);
  }
  ::close(master_);
  ::close(slave_);
}

void PtyRun::type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t written = ::write(master_, keys.data(), keys.size());
    if (written <= 0) throw std::runtime_error("cannot type");
    keys.remove_prefix(std::size_t(written));
  }
}

void PtyRun::read_available(int timeout_ms) {
  pollfd ready{master_, POLLIN, 0};
  // Only the first poll waits; after a read the timeout drops to 0, so the loop takes what is
  // already there and returns.
  while (::poll(&ready, 1, timeout_ms) == 1 && (ready.revents & POLLIN)) {
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) return;
    screen_.append(buffer, std::size_t(got));
    timeout_ms = 0;
  }
}

// The search covers everything shown since the start, so text that has already appeared is found
// at once, even from an earlier prompt.
bool PtyRun::wait_for(std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (screen_.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    read_available(50);
  }
  return true;
}

std::string PtyRun::stty() const {
  return auth::testing::run_process({"/bin/stty", "-a", "-F", slave_name_}, {{"PATH", "/usr/bin:/bin"}}, "/").out;
}

void PtyRun::signal(int signal) const { ::kill(pid_, signal); }

int PtyRun::finish() {
  if (status_) return *status_;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  int raw = 0;
  // The terminal is drained while waiting, because a program blocked on a full terminal buffer
  // would never exit. After 10 seconds it is killed, which gives 128 + 9 = 137.
  while (::waitpid(pid_, &raw, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &raw, 0);
      break;
    }
    read_available(20);
  }
  // Picks up what was written between the last poll and the exit. This process still holds the
  // slave side, so the output stays readable.
  read_available(0);
  status_ = decode_status(raw);
  return *status_;
}

std::string PtyRun::stderr_text() const { return read_file(streams_ / "err"); }

AuthWorld::AuthWorld() {
  fs::create_directories(home() / ".tamso");
  fs::create_directories(work());
  fs::create_directories(dir_ / "xdg");
  write_user_settings();
}

// The file is rewritten each time, so an earlier `extra` is lost. `extra` comes last because a
// table such as [tenant] would otherwise swallow the top-level keys.
void AuthWorld::write_user_settings(const std::string& extra) const {
  // Every endpoint local, although tamso-auth reaches none but the tenant.
  std::ofstream(home() / ".tamso/tamso.config.toml") << "metrics_endpoint_url = \"http://127.0.0.1:9/metrics\"\n"
                                                     << "release_download_host = \"127.0.0.1\"\n"
                                                     << "hosted_service_domain = \"127.0.0.1\"\n"
                                                     << extra << "\n";
}

void AuthWorld::write_work_settings(const std::string& text) const {
  std::ofstream(work() / "tamso.config.toml") << text;
}

std::map<std::string, std::string> AuthWorld::env(const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> full{{"HOME", home().string()},
                                          {"XDG_CONFIG_HOME", (dir_ / "xdg").string()},
                                          {"PATH", "/usr/bin:/bin"},
                                          {"TZ", "UTC"}};
  for (const auto& [name, value] : extra) full[name] = value;
  return full;
}

ProcessResult AuthWorld::run(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& extra_env) const {
  std::vector<std::string> argv{TAMSO_AUTH_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  // A session of its own: the program has no controlling terminal, as in a pipeline job.
  return auth::testing::run_process(argv, env(extra_env), work(), {.new_session = true});
}

std::unique_ptr<PtyRun> AuthWorld::run_on_terminal(const std::vector<std::string>& args,
                                                   const std::map<std::string, std::string>& extra_env,
                                                   PtyRun::Options options) const {
  std::vector<std::string> argv{TAMSO_AUTH_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<PtyRun>(argv, env(extra_env), work(), options);
}

void AuthWorld::login_through_library(auth::testing::HostedService& service, const std::string& api_token) const {
  auth::AuthConfig config{web::Url::parse(service.url()).value(), store_path().string(), std::nullopt, std::nullopt};
  auto client = auth::make_auth_client(std::move(config)).value();
  if (auto session = auth::login_task(client, api_token); !session)
    throw std::runtime_error("login failed: " + session.error().display());
}

std::optional<auth::TokenStoreEntries> AuthWorld::stored() const {
  return auth::read_token_store({store_path(), std::nullopt}).value();
}

}  // namespace tamso::auth_cli::testing
