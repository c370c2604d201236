/*
 * Runs the REPL on a pseudo-terminal inside a temporary world of folders, settings, a stored
 * session and local servers. PtyProcess forks the child, writes keys to the master side and
 * gathers what comes back in one growing buffer; its waits search that whole buffer and read more
 * while the text is not there. ReplWorld prepares the files and the environment, and those have to
 * be in place before start() launches the program. Runs with piped input skip the terminal and go
 * through a shell redirection.
 */
#include "tamso-repl/repl_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "auth/tenant_key.h"
#include "auth/token_store.h"
#include "web/url.h"

namespace tamso::repl::testing {

namespace fs = std::filesystem;

namespace {

// Used both in the settings file and to write the token store; the two must agree for the program
// to read the stored session.
constexpr const char* kKeyMaterial = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01";

// Gives the exit code, or 128 plus the signal number: a child killed by SIGKILL gives 137.
int decode_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

// Counts matches that do not overlap, so "aa" is found once in "aaa". `part` must not be empty,
// because the search moves on by its length.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

PtyProcess::PtyProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                       const fs::path& cwd) {
  // execve takes pointers to writable text, hence the copies. The pointer arrays are built before
  // the fork, so that the child has nothing left to do but change directory and execute.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars;
  for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
  std::vector<char*> arg_pointers, var_pointers;
  for (auto& arg : args) arg_pointers.push_back(arg.data());
  arg_pointers.push_back(nullptr);
  for (auto& var : vars) var_pointers.push_back(var.data());
  var_pointers.push_back(nullptr);
  // A fixed window of 120 by 40 keeps line wrapping the same on every machine.
  winsize size{};
  size.ws_col = 120;
  size.ws_row = 40;
  pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // _exit ends the child without running the exit handlers or flushing the stream buffers it
    // inherited from the test. The codes follow the shell: 126 when the directory cannot be
    // entered, 127 when the program cannot be executed.
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(arg_pointers[0], arg_pointers.data(), var_pointers.data());
    ::_exit(127);
  }
}

PtyProcess::~PtyProcess() {
  // A status of 0 or more means that wait_exit has already reaped the child. Its process id may
  // belong to another process by then, so it must not be signalled again.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
  }
  if (master_ >= 0) ::close(master_);
}

void PtyProcess::type(std::string_view bytes) {
  // The prompt can show before the line editor leaves canonical mode; a Ctrl-D typed in that gap is
  // taken by the terminal as end of line and never reaches the editor. Give it a moment to switch.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  termios mode{};
  while (::tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ICANON) != 0 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  while (!bytes.empty()) {
    // A write may take only part of the bytes, and the rest goes out in the next round. After an
    // error other than an interruption the remaining keys are dropped, and the caller notices when
    // its wait gives up.
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// False means that the terminal has closed. A timeout gives true, so the caller goes on until its
// own deadline.
bool PtyProcess::read_some(std::chrono::milliseconds timeout) {
  pollfd fd{master_, POLLIN, 0};
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return false;  // EIO once the child side is closed
  output_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// `occurrences` counts from the start of the program, not from the last call, so text that is
// already in the buffer satisfies the wait at once.
bool PtyProcess::wait_for(const std::string& text, std::size_t occurrences, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (count_of(output(), text) < occurrences) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!read_some(std::chrono::milliseconds(100))) return count_of(output(), text) >= occurrences;
  }
  return true;
}

bool PtyProcess::enter(const std::string& line) {
  // Counted before typing, so that earlier prompts do not end the wait: with 3 on record it waits
  // for the fourth.
  const std::size_t prompts = count_of(output(), kPromptStyle);
  type(line + "\r");
  return wait_for(kPromptStyle, prompts + 1);
}

int PtyProcess::wait_exit(std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Reading goes on while waiting, since a child with more to print than the terminal buffers
    // would block and not exit.
    const bool open = read_some(std::chrono::milliseconds(100));
    int raw = 0;
    if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
      // The child is gone, but its last output can still be in the terminal; this reads until
      // nothing is ready or the terminal has closed.
      while (read_some(std::chrono::milliseconds(50))) {
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0) break;
      }
      status_ = decode_status(raw);
      return status_;
    }
    // On a closed terminal read_some returns at once, and without this pause the loop would spin
    // until the child can be reaped.
    if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // status_ is left as it was, so the destructor still kills and reaps the child.
  return -1;
}

// The terminal turns each newline into a carriage return and a newline. Dropping the former lets
// tests search for plain "\n".
std::string PtyProcess::output() const {
  std::string text;
  for (char c : output_) {
    if (c != '\r') text += c;
  }
  return text;
}

ReplWorld::ReplWorld() {
  for (const auto& folder : {home(), xdg(), work(), plugins()}) fs::create_directories(folder);
}

// Each call writes the file anew. `extra` goes ahead of [tenant], because in TOML a key after a
// table header belongs to that table.
void ReplWorld::write_settings(const std::string& extra) const {
  std::ofstream out(xdg() / "tamso.config.toml");
  out << "token_store = \"" << (dir_ / "auth.tok").string() << "\"\n"
      << "token_store_key_material = \"" << kKeyMaterial << "\"\n"
      << "metrics_endpoint_url = \"http://127.0.0.1:9/metrics\"\n"
      << "plugin_dir = \"" << plugins().string() << "\"\n"
      << extra << "\n"
      << "[tenant]\nurl = \"" << service_.url() << "\"\n";
}

void ReplWorld::store_session() const {
  const auto now = std::chrono::system_clock::now();
  // The token expires an hour from now.
  const std::int64_t exp = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() + 3600;
  auth::StoredEntry entry{service_.token(exp), service_.jwks(), auth::UtcTime(now)};
  // The entry is filed under the key of the same URL that write_settings puts into [tenant]; the
  // two have to stay in step for the session to be found.
  const auto key = auth::tenant_key(*web::Url::parse(service_.url()));
  auto saved = auth::save_token_store({dir_ / "auth.tok", kKeyMaterial}, {{key, entry}});
  if (!saved) throw std::runtime_error("cannot store the session");
}

// `name` may contain folders, which are created as needed. The stream closes at the end of its
// statement, so the content is on disk when the path is returned.
fs::path ReplWorld::write(const std::string& name, const std::string& text) const {
  const auto path = work() / name;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void ReplWorld::install_plugin(const std::string& fixture, const std::string& name) const {
  fs::copy_file(fs::path(TAMSO_PLUGIN_FIXTURE_DIR) / (fixture + ".wasm"), plugins() / (name + ".plugin"),
                fs::copy_options::overwrite_existing);
}

// Starts the demo API on the first call and returns the same server's URL after that, so tests
// that do not ask for it start no process.
const std::string& ReplWorld::api_url() {
  if (!api_) api_ = std::make_unique<verify_program::testing::ChildServer>(std::vector<std::string>{TAMSO_DEMO_API_PATH});
  return api_->url();
}

std::map<std::string, std::string> ReplWorld::environment(const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> env{{"HOME", home().string()},
                                         {"XDG_CONFIG_HOME", xdg().string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"TERM", "xterm"},
                                         {"NO_COLOR", "1"}};
  // kUnset removes a variable, default or not, while an empty string is passed on as a variable
  // that is set but empty.
  for (const auto& [name, value] : extra) {
    if (value == kUnset) {
      env.erase(name);
    } else {
      env[name] = value;
    }
  }
  return env;
}

std::unique_ptr<PtyProcess> ReplWorld::start(const std::vector<std::string>& args,
                                             const std::map<std::string, std::string>& env) const {
  // The first word doubles as the path that execve runs, so the program is not looked up through
  // PATH.
  std::vector<std::string> argv{TAMSO_REPL_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<PtyProcess>(argv, environment(env), work());
}

verify_program::testing::ProcessResult ReplWorld::run_piped(const std::string& input,
                                                            const std::map<std::string, std::string>& env) const {
  const auto input_file = dir_ / "input.txt";
  std::ofstream(input_file, std::ios::binary) << input;
  return run_reading(input_file, env);
}

verify_program::testing::ProcessResult ReplWorld::run_reading(const fs::path& input,
                                                              const std::map<std::string, std::string>& env) const {
  // The shell receives both paths as $0 and $1 and does not parse them as code, so spaces or
  // quotes in them do no harm. exec puts the program in the shell's place, which makes the
  // reported status the program's own.
  const std::string command = "exec \"$0\" < \"$1\"";
  return verify_program::testing::run_process({"/bin/sh", "-c", command, TAMSO_REPL_PATH, input.string()},
                                              environment(env), work());
}

}  // namespace tamso::repl::testing
