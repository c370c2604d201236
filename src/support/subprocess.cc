#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "support/unique_fd.h"

extern char** environ;

namespace tamso {

namespace {

using Clock = std::chrono::steady_clock;

std::unexpected<SubprocessFailure> failure(SubprocessFailure::Kind kind, int error) {
  return std::unexpected(SubprocessFailure{kind, error});
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// The two ends of the pipes to a child: the child's ends are closed once it has started.
struct Pipes {
  UniqueFd input_read, input_write, output_read, output_write;
};

std::expected<Pipes, SubprocessFailure> make_pipes(const Subprocess& program) {
  Pipes pipes;
  int fds[2];
  if (program.input) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return failure(SubprocessFailure::Kind::Pipe, errno);
    pipes.input_read = UniqueFd(fds[0]);
    pipes.input_write = UniqueFd(fds[1]);
    // A blocking write of more than the pipe holds would wait for the child, which may itself be
    // waiting for its output to be read.
    if (::fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) return failure(SubprocessFailure::Kind::Pipe, errno);
  }
  if (program.output == ChildOutput::Capture) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return failure(SubprocessFailure::Kind::Pipe, errno);
    pipes.output_read = UniqueFd(fds[0]);
    pipes.output_write = UniqueFd(fds[1]);
  }
  return pipes;
}

// Starts the child; its process id, or the error of posix_spawn.
std::expected<pid_t, int> spawn(const Subprocess& program, const Pipes& pipes) {
  std::vector<char*> argv{const_cast<char*>(program.path.c_str())};
  for (const std::string& arg : program.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (program.input) posix_spawn_file_actions_adddup2(&actions, pipes.input_read.get(), 0);
  if (program.output == ChildOutput::Capture) posix_spawn_file_actions_adddup2(&actions, pipes.output_write.get(), 1);
  if (program.output == ChildOutput::Discard) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (program.errors == ChildOutput::Discard) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (program.own_process_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return std::unexpected(spawned);
  return pid;
}

// Ignores SIGPIPE while it lives: a child that exits before reading all its input must not end
// this process.
class IgnoredSigpipe {
 public:
  IgnoredSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoredSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoredSigpipe(const IgnoredSigpipe&) = delete;
  IgnoredSigpipe& operator=(const IgnoredSigpipe&) = delete;

 private:
  struct sigaction previous_ {};
};

// The running child's input still to write and its output read so far.
class Streams {
 public:
  Streams(Pipes& pipes, std::string_view input) : input_(std::move(pipes.input_write)), rest_(input),
                                                  output_(std::move(pipes.output_read)) {
    if (rest_.empty()) input_.reset();
  }

  // Waits up to `timeout_ms` for either stream, then writes or reads once.
  void step(int timeout_ms) {
    pollfd watch[2] = {{input_.get(), POLLOUT, 0}, {output_.get(), POLLIN, 0}};  // -1 is left out
    if (!input_ && !output_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
      return;
    }
    const int ready = ::poll(watch, 2, timeout_ms);
    if (ready < 0 && errno != EINTR) return stop(errno);
    if (ready <= 0) return;
    if (watch[0].revents != 0) write_some();
    if (watch[1].revents != 0) read_some();
  }

  // Reads what the child left in the pipe when it ended, until `deadline` at the latest.
  void drain(Clock::time_point deadline) {
    while (output_ && Clock::now() < deadline) {
      pollfd watch{output_.get(), POLLIN, 0};
      if (::poll(&watch, 1, 0) <= 0 || !read_some()) return;
    }
  }

  std::string take_output() { return std::move(output_text_); }
  std::error_code output_error() const { return output_error_; }

 private:
  void write_some() {
    const ssize_t n = ::write(input_.get(), rest_.data(), rest_.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n > 0) rest_.remove_prefix(static_cast<std::size_t>(n));
    if (n <= 0 || rest_.empty()) input_.reset();  // written, or the child stopped reading
  }

  // One read; false at the end of the output or on an error.
  bool read_some() {
    char buffer[4096];
    const ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return true;
    if (n > 0) {
      output_text_.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0) stop(errno);
    output_.reset();
    return false;
  }

  void stop(int error) {
    if (output_) output_error_ = {error, std::system_category()};
    input_.reset();
    output_.reset();
  }

  UniqueFd input_;
  std::string_view rest_;
  UniqueFd output_;
  std::string output_text_;
  std::error_code output_error_;
};

}  // namespace

std::expected<SubprocessExit, SubprocessFailure> run_subprocess(const Subprocess& program) {
  auto pipes = make_pipes(program);
  if (!pipes) return std::unexpected(pipes.error());
  const auto pid = spawn(program, *pipes);
  if (!pid) return failure(SubprocessFailure::Kind::Spawn, pid.error());
  pipes->input_read.reset();
  pipes->output_write.reset();

  const auto deadline = Clock::now() + program.time_limit;
  std::optional<IgnoredSigpipe> sigpipe;
  if (program.input && !program.input->empty()) sigpipe.emplace();
  Streams streams(*pipes, program.input.value_or(std::string_view()));
  while (true) {
    int status = 0;
    const pid_t got = ::waitpid(*pid, &status, WNOHANG);
    if (got == *pid) {
      // A child it left running that goes on writing gets no more than the program's own time.
      streams.drain(deadline);
      return SubprocessExit{status, streams.take_output(), streams.output_error()};
    }
    if (got < 0 && errno != EINTR) return failure(SubprocessFailure::Kind::Wait, errno);
    if (Clock::now() >= deadline) {
      ::kill(program.own_process_group ? -*pid : *pid, SIGKILL);
      ::waitpid(*pid, &status, 0);
      return failure(SubprocessFailure::Kind::TimeLimit, 0);
    }
    streams.step(std::min(5, remaining_ms(deadline)));
  }
}

}  // namespace tamso
