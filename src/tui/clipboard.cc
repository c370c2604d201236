#include "tui/clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/text.h"
#include "support/try.h"

extern char** environ;

namespace tamso::tui {

namespace {

// Generous for a tool that only talks to the local display server.
constexpr std::chrono::milliseconds kToolTimeout{3000};

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
  Fd& operator=(Fd&& o) noexcept {
    reset();
    fd = o.fd;
    o.fd = -1;
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string find_on_path(std::string_view name, const std::string& path_variable) {
  for (std::string_view dir : text::split(path_variable, ':')) {
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/" + std::string(name);
    struct stat st{};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return {};
}

bool non_empty(const cli::Environment& env, std::string_view name) {
  const auto value = env(name);
  return value && !value->empty();
}

// Waits for the child until `deadline`, killing it then. Returns the wait status or an error.
Result<int> wait_child(pid_t pid, std::chrono::steady_clock::time_point deadline, const std::string& path) {
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return fail("Failed to wait for '{}': {}", path, std::strerror(errno));
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return fail("'{}' did not finish in time", path);
    }
    ::usleep(2000);
  }
}

}  // namespace

Result<std::string> run_tool(const std::string& path, const std::vector<std::string>& args, std::string_view input,
                             bool capture, std::chrono::milliseconds timeout) {
  int in_pipe[2], out_pipe[2] = {-1, -1};
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return fail("Failed to create a pipe: {}", std::strerror(errno));
  Fd in_read(in_pipe[0]), in_write(in_pipe[1]);
  if (capture && ::pipe2(out_pipe, O_CLOEXEC) != 0) return fail("Failed to create a pipe: {}", std::strerror(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_read.fd, 0);
  // Without capture standard output goes nowhere: xclip keeps serving the selection in the
  // background, and a pipe it holds open would never reach its end.
  if (capture) posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return fail("Failed to start '{}': {}", path, std::strerror(spawned));
  in_read.reset();
  out_write.reset();

  // Feed the input, then read the output, both bounded by the deadline.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const auto remaining_ms = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long>(0, left.count()));
  };
  struct sigaction ignore{}, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &previous);
  while (!input.empty() && remaining_ms() > 0) {
    pollfd fd{in_write.fd, POLLOUT, 0};
    if (::poll(&fd, 1, remaining_ms()) <= 0) continue;
    const ssize_t n = ::write(in_write.fd, input.data(), input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    input.remove_prefix(static_cast<std::size_t>(n));
  }
  ::sigaction(SIGPIPE, &previous, nullptr);
  in_write.reset();

  std::string output;
  while (capture && remaining_ms() > 0) {
    pollfd fd{out_read.fd, POLLIN, 0};
    if (::poll(&fd, 1, remaining_ms()) <= 0) continue;
    char bytes[4096];
    const ssize_t n = ::read(out_read.fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(bytes, static_cast<std::size_t>(n));
  }
  const int status = TRY(wait_child(pid, deadline, path));
  if (!WIFEXITED(status)) return fail("'{}' was ended by signal {}", path, WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return fail("'{}' failed with exit status {}", path, WEXITSTATUS(status));
  return output;
}

Result<Clipboard> Clipboard::detect(const cli::Environment& env) {
  const std::string path = env("PATH").value_or("");
  std::vector<ClipboardTool> candidates;
  if (non_empty(env, "WAYLAND_DISPLAY")) {
    std::string copy = find_on_path("wl-copy", path), paste = find_on_path("wl-paste", path);
    if (!copy.empty() && !paste.empty()) candidates.push_back({"wl-copy", copy, {}, paste, {"--no-newline"}});
  }
  if (non_empty(env, "DISPLAY")) {
    if (std::string xclip = find_on_path("xclip", path); !xclip.empty())
      candidates.push_back(
          {"xclip", xclip, {"-selection", "clipboard", "-in"}, xclip, {"-selection", "clipboard", "-out"}});
    if (std::string xsel = find_on_path("xsel", path); !xsel.empty())
      candidates.push_back({"xsel", xsel, {"--clipboard", "--input"}, xsel, {"--clipboard", "--output"}});
  }
  if (candidates.empty()) {
    return fail(
        "No clipboard is available: install wl-clipboard under Wayland, or xclip or xsel under X11 (and make sure "
        "WAYLAND_DISPLAY or DISPLAY is set)");
  }
  return Clipboard(std::move(candidates));
}

Result<void> Clipboard::set(std::string_view text) const {
  std::optional<Error> last;
  for (const ClipboardTool& tool : tools_) {
    auto done = run_tool(tool.copy_path, tool.copy_args, text, false, kToolTimeout);
    if (done) return {};
    last = done.error();
  }
  return std::unexpected(last->context("Failed to set the clipboard"));
}

Result<std::string> Clipboard::get() const {
  std::optional<Error> last;
  for (const ClipboardTool& tool : tools_) {
    auto text = run_tool(tool.paste_path, tool.paste_args, {}, true, kToolTimeout);
    if (text) return text;
    last = text.error();
  }
  return std::unexpected(last->context("Failed to read the clipboard"));
}

}  // namespace tamso::tui
