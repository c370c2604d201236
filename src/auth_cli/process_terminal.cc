// The prompts' real terminal: standard error for output, a raw-mode key source, and signal
// handlers that put the terminal back before a signal ends the process.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "auth_cli/prompt.h"
#include "support/try.h"

namespace tamso::auth_cli {

namespace {

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kSignalCount = std::size(kRestoringSignals);

// Read by the signal handler: the terminal to restore and its settings. Only one prompt is open at
// a time, so one slot suffices.
volatile std::sig_atomic_t restore_fd = -1;
termios restore_settings{};

extern "C" void restore_and_reraise(int signal) {
  const int saved_errno = errno;
  if (restore_fd >= 0) ::tcsetattr(restore_fd, TCSANOW, &restore_settings);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  errno = saved_errno;
}

Error os_error(const char* what) { return Error(fmt::format("{}: {}", what, std::strerror(errno))); }

class TtyKeySession final : public KeySession {
 public:
  static Result<std::unique_ptr<KeySession>> open() {
    int fd = STDIN_FILENO;
    bool owned = false;
    if (::isatty(STDIN_FILENO) != 1) {
      fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return std::unexpected(os_error("cannot open /dev/tty"));
      owned = true;
    }
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) {
      Error error = os_error("cannot read the terminal settings");
      if (owned) ::close(fd);
      return std::unexpected(std::move(error));
    }
    auto session = std::unique_ptr<TtyKeySession>(new TtyKeySession(fd, owned, saved));
    if (auto raw = session->enter_raw_mode(); !raw) return std::unexpected(raw.error());
    return std::unique_ptr<KeySession>(std::move(session));
  }

  ~TtyKeySession() override {
    ::tcsetattr(fd_, TCSANOW, &saved_);
    restore_fd = -1;
    for (std::size_t i = 0; i < kSignalCount; ++i)
      if (installed_[i]) ::sigaction(kRestoringSignals[i], &previous_[i], nullptr);
    if (owned_) ::close(fd_);
  }

  Result<std::optional<unsigned char>> next() override {
    unsigned char byte = 0;
    while (true) {
      const ssize_t got = ::read(fd_, &byte, 1);
      if (got == 1) return std::optional<unsigned char>(byte);
      if (got == 0) return std::optional<unsigned char>();
      if (errno != EINTR) return std::unexpected(os_error("cannot read from the terminal"));
    }
  }

  std::optional<unsigned char> waiting() override {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) return std::nullopt;
    unsigned char byte = 0;
    if (::read(fd_, &byte, 1) != 1) return std::nullopt;
    return byte;
  }

 private:
  TtyKeySession(int fd, bool owned, const termios& saved) : fd_(fd), owned_(owned), saved_(saved) {}

  // The handlers go in before raw mode, so no signal can arrive with the terminal raw and nothing
  // to restore it. A signal the process ignores stays ignored.
  Result<void> enter_raw_mode() {
    restore_settings = saved_;
    restore_fd = fd_;
    for (std::size_t i = 0; i < kSignalCount; ++i) {
      struct sigaction current {};
      ::sigaction(kRestoringSignals[i], nullptr, &current);
      if (current.sa_handler == SIG_IGN) continue;
      struct sigaction handler {};
      handler.sa_handler = restore_and_reraise;
      sigemptyset(&handler.sa_mask);
      installed_[i] = ::sigaction(kRestoringSignals[i], &handler, &previous_[i]) == 0;
    }
    termios raw = saved_;
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd_, TCSANOW, &raw) != 0) return std::unexpected(os_error("cannot set the terminal to raw mode"));
    return {};
  }

  int fd_;
  bool owned_;
  termios saved_;
  bool installed_[kSignalCount] = {};
  struct sigaction previous_[kSignalCount] = {};
};

class ProcessTerminal final : public PromptTerminal {
 public:
  ProcessTerminal() : interactive_(::isatty(STDERR_FILENO) == 1) {}

  bool interactive() const override { return interactive_; }

  void write(std::string_view text) override {
    while (!text.empty()) {
      const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      text.remove_prefix(std::size_t(written));
    }
  }

  Result<std::unique_ptr<KeySession>> open_keys() override { return TtyKeySession::open(); }

  void interrupt() override { ::raise(SIGINT); }

 private:
  bool interactive_;
};

}  // namespace

std::unique_ptr<PromptTerminal> make_process_terminal() { return std::make_unique<ProcessTerminal>(); }

}  // namespace tamso::auth_cli
