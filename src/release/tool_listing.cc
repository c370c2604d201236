#include "release/tool_listing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "release/styled_text.h"
#include "support/text.h"

extern char** environ;

namespace tamso::release {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file descriptor closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string system_error(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

std::string run_failure(const ToolName& tool, int code, const fs::path& path) {
  const std::string error = system_error(code);
  return fmt::format("Failed to run command '{}': {} for {}", yellow(tool.name), red(error),
                     text::utf8_lossy(path.native()));
}

std::string time_limit_failure(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration<double>(limit).count();
  return fmt::format("Command did not finish within {} seconds", seconds);
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// One read of `fd`, waiting up to `timeout_ms` for bytes.
enum class Read { Some, Nothing, End };
Read read_some(int fd, int timeout_ms, std::string& out, int& error) {
  char buffer[4096];
  while (true) {
    pollfd watch{fd, POLLIN, 0};
    const int ready = ::poll(&watch, 1, timeout_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      error = errno;
      return Read::End;
    }
    if (ready == 0) return Read::Nothing;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      return Read::End;
    }
    if (n == 0) return Read::End;
    out.append(buffer, static_cast<std::size_t>(n));
    return Read::Some;
  }
}

// Waits for the tool itself (not for the end of its output, which a background child may hold open)
// and reads its output meanwhile; at its exit, what it wrote is in the pipe. Past the deadline its
// process group is killed.
enum class Waited { Done, Failed, TimedOut };
Waited wait_for_tool(pid_t pid, int output_fd, Clock::time_point deadline, std::string& output, int& status,
                     int& error, int& read_error) {
  bool reading = output_fd >= 0;
  while (true) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      // A child that goes on writing gets no more than the tool's own time.
      while (reading && Clock::now() < deadline && read_some(output_fd, 0, output, read_error) == Read::Some) {
      }
      return Waited::Done;
    }
    if (got < 0 && errno != EINTR) {
      error = errno;
      return Waited::Failed;
    }
    if (Clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return Waited::TimedOut;
    }
    const int slice_ms = std::min(5, remaining_ms(deadline));
    if (reading) {
      reading = read_some(output_fd, slice_ms, output, read_error) != Read::End;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice_ms));
    }
  }
}

}  // namespace

Result<std::vector<ToolName>> list_tools(const fs::path& home) {
  std::error_code error;
  fs::directory_iterator entries(home, error);
  if (error) return fail("{}", error.message());
  std::vector<ToolName> tools;
  for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string raw = it->path().filename().native();
    const std::string name = text::utf8_lossy(raw);
    if (!name.starts_with("tamso-") || name.find('.') != std::string::npos) continue;
    std::error_code status_error;
    if (!fs::is_regular_file(it->path(), status_error)) continue;
    tools.push_back({name.substr(6), raw});
  }
  std::stable_sort(tools.begin(), tools.end(), [](const ToolName& a, const ToolName& b) { return a.name < b.name; });
  return tools;
}

std::expected<ToolRun, std::string> run_tool(const fs::path& home, const ToolName& tool,
                                             std::span<const std::string> args, bool capture,
                                             std::chrono::milliseconds time_limit) {
  const fs::path path = home / tool.raw;
  std::vector<std::string> words{path.native()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  if (capture && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(run_failure(tool, errno, path));
  Fd read_end(pipe_fds[0]), write_end(pipe_fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture) posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
  // Its own process group, so a program that outlives its time limit is killed with its children.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return std::unexpected(run_failure(tool, spawned, path));
  write_end.reset();

  const auto deadline = Clock::now() + time_limit;
  ToolRun run;
  int error = 0;
  int read_error = 0;
  switch (wait_for_tool(pid, capture ? read_end.get() : -1, deadline, run.output, run.status, error, read_error)) {
    case Waited::TimedOut: return std::unexpected(time_limit_failure(time_limit));
    case Waited::Failed: return std::unexpected(run_failure(tool, error, path));
    case Waited::Done: break;
  }
  if (read_error != 0) return std::unexpected(run_failure(tool, read_error, path));
  run.output = text::utf8_lossy(run.output);
  return run;
}

std::size_t name_column_width(std::span<const ToolName> tools) {
  std::size_t width = 14;
  for (const auto& tool : tools) width = std::max(width, tool.name.size());
  return width;
}

std::string listing_line(std::string_view name, std::size_t width, const std::expected<ToolRun, std::string>& run) {
  // Padding counts bytes, as the width does.
  const std::string padded = std::string(name) + std::string(width - std::min(width, name.size()), ' ');
  if (!run) return fmt::format("   {}: {}\n", padded, run.error());
  if (run->status == 0) return fmt::format("   {}: {}\n", padded, text::trim_unicode(run->output));
  const int code = WIFEXITED(run->status) ? WEXITSTATUS(run->status) : 1;
  return fmt::format("   {}: Command failed with exit code {}\n", padded, code);
}

fs::path versions_home() {
  std::error_code error;
  fs::path working = fs::current_path(error);
  if (error) working = ".";
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error && executable.has_parent_path()) return executable.parent_path();
  return working;
}

}  // namespace tamso::release
