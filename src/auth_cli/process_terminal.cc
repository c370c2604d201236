// The prompts' real terminal: standard error for output, and keys read from the terminal while the
// tui layer's inline session holds it in raw mode.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "auth_cli/prompt.h"
#include "support/try.h"
#include "tui/terminal_backend.h"
#include "tui/tty.h"

namespace tamso::auth_cli {

namespace {

// Reads errno, so call it straight after the failing system call, before anything else can
// overwrite it.
Error os_error(const char* what) { return Error(fmt::format("{}: {}", what, std::strerror(errno))); }

class TtyKeySession final : public KeySession {
 public:
  // Prefers standard input and falls back to /dev/tty, so keys can still be typed when standard
  // input is a pipe or a file. Only a descriptor opened here is marked as owned and closed later;
  // standard input stays open.
  static Result<std::unique_ptr<KeySession>> open() {
    int fd = STDIN_FILENO;
    bool owned = false;
    if (::isatty(STDIN_FILENO) != 1) {
      fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) return std::unexpected(os_error("cannot open /dev/tty"));
      owned = true;
    }
    auto session = tui::TerminalSession::enter(fd, STDERR_FILENO, "tamso-auth", tui::SessionMode::Inline);
    if (!session) {
      if (owned) ::close(fd);
      return std::unexpected(std::move(session.error()));
    }
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<KeySession>(new TtyKeySession(fd, owned, std::move(*session)));
  }

  ~TtyKeySession() override {
    // Restoring comes before closing because the session was entered on this descriptor.
    if (auto restored = session_.restore(); !restored) ignore_error(restored.error(), "a destructor has no one to report to");
    if (owned_) ::close(fd_);
  }

  Result<std::optional<unsigned char>> next() override {
    unsigned char byte = 0;
    while (true) {
      const ssize_t got = ::read(fd_, &byte, 1);
      if (got == 1) return std::optional<unsigned char>(byte);
      if (got == 0) return std::optional<unsigned char>();
      // A signal that interrupts the wait before a byte arrives sets EINTR, and the read is tried
      // again.
      if (errno != EINTR) return std::unexpected(os_error("cannot read from the terminal"));
    }
  }

  std::optional<unsigned char> waiting() override {
    pollfd ready{fd_, POLLIN, 0};
    // The timeout of 0 makes poll return at once. End of input and read errors also come back as
    // no byte here; only next() tells them apart.
    if (::poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) return std::nullopt;
    unsigned char byte = 0;
    if (::read(fd_, &byte, 1) != 1) return std::nullopt;
    return byte;
  }

 private:
  TtyKeySession(int fd, bool owned, tui::TerminalSession session)
      : fd_(fd), owned_(owned), session_(std::move(session)) {}

  int fd_;
  bool owned_;
  tui::TerminalSession session_;
};

class ProcessTerminal final : public PromptTerminal {
 public:
  // Checks standard error, where the labels go; keys may come from another descriptor. The answer
  // is fixed at construction.
  ProcessTerminal() : interactive_(::isatty(STDERR_FILENO) == 1) {}

  bool interactive() const override { return interactive_; }

  void write(std::string_view text) override {
    if (auto written = tui::write_all(STDERR_FILENO, text); !written)
      ignore_error(written.error(), "a prompt whose terminal fails has nowhere else to say so");
  }

  Result<std::unique_ptr<KeySession>> open_keys() override { return TtyKeySession::open(); }

  // read_line drops the key session before calling this, because the default action of SIGINT ends
  // the process without running destructors.
  void interrupt() override { ::raise(SIGINT); }

 private:
  bool interactive_;
};

}  // namespace

std::unique_ptr<PromptTerminal> make_process_terminal() { return std::make_unique<ProcessTerminal>(); }

}  // namespace tamso::auth_cli
