/*
 * Merges terminal bytes and window size changes into one stream of events. InputReader::poll waits
 * on the input descriptor and on a pipe that the SIGWINCH handler writes to; bytes go through the
 * KeyDecoder, while a resize is built from a fresh size query. The event found is parked in ready_
 * until read takes it, so read must follow a poll that returned true. The pipe and the saved
 * signal action belong to the whole process, which is why open refuses a second reader.
 */
#include "tui/input.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tamso::tui {

namespace {

// After a lone ESC, how long to wait for the rest of a sequence before taking it as the Esc key.
constexpr std::chrono::milliseconds kEscapeWait{30};

int g_wake_pipe[2] = {-1, -1};
struct sigaction g_previous_winch{};

// Runs in signal context, so it does no more than write one byte to wake poll. errno is put back
// because the interrupted code may be about to check its own.
void on_winch(int) {
  const int saved = errno;
  const char byte = 'w';
  [[maybe_unused]] const ssize_t n = ::write(g_wake_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

Result<InputReader> InputReader::open(int in_fd, int size_fd) {
  if (g_wake_pipe[0] >= 0) return fail("Terminal input is already being read");
  // Non-blocking matters at both ends: the handler must not hang on a full pipe, and the drain
  // loop in poll ends when a read finds nothing left.
  if (::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return fail("Failed to create the resize notification pipe: {}", std::strerror(errno));
  struct sigaction action{};
  action.sa_handler = on_winch;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGWINCH, &action, &g_previous_winch);
  InputReader reader(in_fd, size_fd);
  reader.owner_ = true;
  return reader;
}

InputReader::InputReader(InputReader&& other) noexcept
    : in_fd_(other.in_fd_), size_fd_(other.size_fd_), owner_(other.owner_), decoder_(std::move(other.decoder_)),
      ready_(std::move(other.ready_)) {
  // Ownership moves along, so the destructor of the emptied reader leaves the handler and the pipe
  // alone.
  other.owner_ = false;
}

// The earlier SIGWINCH action returns before the pipe is closed, so on_winch cannot write to a
// closed descriptor.
InputReader::~InputReader() {
  if (!owner_) return;
  ::sigaction(SIGWINCH, &g_previous_winch, nullptr);
  ::close(g_wake_pipe[0]);
  ::close(g_wake_pipe[1]);
  // The value -1 lets open succeed again.
  g_wake_pipe[0] = g_wake_pipe[1] = -1;
}

Result<void> InputReader::read_available() {
  char bytes[4096];
  const ssize_t n = ::read(in_fd_, bytes, sizeof bytes);
  if (n == 0) return fail("The terminal closed its input");
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return {};
    return fail("Failed to read terminal input: {}", std::strerror(errno));
  }
  decoder_.feed(std::string_view(bytes, static_cast<std::size_t>(n)));
  return {};
}

Result<bool> InputReader::poll(std::chrono::milliseconds timeout) {
  if (ready_) return true;
  Event event;
  if (decoder_.next(event)) {
    ready_ = std::move(event);
    return true;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The wait is worked out anew from a fixed deadline on each pass, so interruptions and partial
    // sequences do not stretch the timeout.
    const auto now = std::chrono::steady_clock::now();
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (wait.count() < 0) wait = std::chrono::milliseconds(0);
    // A pending ESC waits only briefly for the rest of its sequence.
    const bool escape_pending = decoder_.has_pending();
    if (escape_pending) wait = std::min(wait, kEscapeWait);
    pollfd fds[2] = {{in_fd_, POLLIN, 0}, {g_wake_pipe[0], POLLIN, 0}};
    const int count = ::poll(fds, 2, static_cast<int>(wait.count()));
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail("Failed to wait for terminal input: {}", std::strerror(errno));
    }
    // Silence settles what a lone ESC means: flush makes it the Esc key, which next picks up
    // below. An unfinished paste survives flush, and the loop goes on in short waits until the
    // deadline.
    if (count == 0 && escape_pending) decoder_.flush();
    if (fds[1].revents & POLLIN) {
      char drain[64];
      while (::read(g_wake_pipe[0], drain, sizeof drain) > 0) {
      }
      winsize ws{};
      if (::ioctl(size_fd_, TIOCGWINSZ, &ws) == 0) {
        ready_ = ResizeEvent{ws.ws_col, ws.ws_row};
        return true;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      auto got = read_available();
      if (!got) return std::unexpected(got.error());
    }
    if (decoder_.next(event)) {
      ready_ = std::move(event);
      return true;
    }
    if (count == 0 && !escape_pending) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

Event InputReader::read() {
  Event event = std::move(*ready_);
  ready_.reset();
  return event;
}

}  // namespace tamso::tui
