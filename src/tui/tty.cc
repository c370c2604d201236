#include "tui/tty.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>

#include "support/files.h"
#include "tui/terminal_backend.h"

namespace tamso::tui {

namespace {

// What the handlers need to give the terminal back; written before they are installed.
struct SavedTerminal {
  termios modes{};
  int in_fd = -1;
  int out_fd = -1;
  int when = TCSAFLUSH;     // TCSAFLUSH drops the keys not yet read; TCSANOW keeps them for the next reader
  std::string_view leave;  // what undoes the screen modes
  std::atomic<bool> active{false};
};
SavedTerminal g_saved;

constexpr std::string_view kEnter = "\x1b[?1049h\x1b[?2004h\x1b[H\x1b[2J";
constexpr std::string_view kLeave = "\x1b[0m\x1b[?2004l\x1b[?25h\x1b[?1049l";

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];
bool g_installed[sizeof(kSignals) / sizeof(kSignals[0])];
std::terminate_handler g_previous_terminate = nullptr;

// Async-signal-safe: write(2) and tcsetattr(3) only. Returns false when a step failed.
bool restore_now() {
  if (!g_saved.active.exchange(false)) return true;
  bool ok = !tamso::write_all(g_saved.out_fd, g_saved.leave);
  if (::tcsetattr(g_saved.in_fd, g_saved.when, &g_saved.modes) != 0) ok = false;
  return ok;
}

constexpr std::string_view kRestoreFailed =
    "Error restoring terminal state during panic. Terminal may be left in an unusable state.\n";

// Restores, and says so on standard error when that failed.
void restore_or_warn() {
  if (restore_now()) return;
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kRestoreFailed.data(), kRestoreFailed.size());
}

void on_signal(int signo) {
  const int saved_errno = errno;
  restore_or_warn();
  // Hand the signal to what was there before (usually the default: end the process).
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (kSignals[i] == signo) ::sigaction(signo, &g_previous[i], nullptr);
  }
  errno = saved_errno;
  ::raise(signo);
}

void on_terminate() {
  restore_or_warn();
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

// A signal the process ignores (SIGHUP under nohup) gets no handler: it ends nothing, and restoring
// the terminal on it would leave the program running out of its modes (a prompt echoing a secret).
void install_handlers() {
  struct sigaction action{};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction current{};
    g_installed[i] = ::sigaction(kSignals[i], nullptr, &current) == 0 && current.sa_handler != SIG_IGN &&
                     ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
  }
  g_previous_terminate = std::set_terminate(on_terminate);
}

void remove_handlers() {
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  std::set_terminate(g_previous_terminate);
}

// A full-screen program reads every byte as it comes and places every character itself.
termios full_screen_modes(termios modes) {
  ::cfmakeraw(&modes);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// A prompt reads every key as it comes, and the terminal still turns "\n" into a new line.
termios inline_modes(termios modes) {
  modes.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_iflag &= ~tcflag_t(IXON);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace

Result<TerminalSession> TerminalSession::enter(int in_fd, int out_fd, std::string_view program, SessionMode mode) {
  const bool full_screen = mode == SessionMode::FullScreen;
  if (g_saved.active) return fail("The terminal is already in use by this program");
  if (::isatty(in_fd) == 0 || ::isatty(out_fd) == 0)
    return fail("{} needs an interactive terminal: standard input and output must be a terminal", program);
  const char* term = std::getenv("TERM");
  if (full_screen && term != nullptr && std::string_view(term) == "dumb")
    return fail("{} cannot run on a terminal of type 'dumb': it needs cursor movement and colours", program);

  termios modes{};
  if (::tcgetattr(in_fd, &modes) != 0) return fail("Failed to read the terminal modes: {}", std::strerror(errno));
  g_saved.modes = modes;
  g_saved.in_fd = in_fd;
  g_saved.out_fd = out_fd;
  g_saved.when = full_screen ? TCSAFLUSH : TCSANOW;
  g_saved.leave = full_screen ? kLeave : std::string_view();

  const termios raw = full_screen ? full_screen_modes(modes) : inline_modes(modes);
  install_handlers();
  g_saved.active = true;
  TerminalSession session;
  session.active_ = true;
  if (::tcsetattr(in_fd, g_saved.when, &raw) != 0) {
    const int error = errno;
    g_saved.active = false;
    session.active_ = false;
    remove_handlers();
    return fail("Failed to switch the terminal to raw mode: {}", std::strerror(error));
  }
  if (!full_screen) return session;
  if (auto written = write_all(out_fd, kEnter); !written) {
    if (auto restored = session.restore(); !restored) ignore_error(restored.error(), "the write error is reported");
    return std::unexpected(written.error().context("Failed to enter the alternate screen"));
  }
  return session;
}

TerminalSession::~TerminalSession() {
  if (auto restored = restore(); !restored) ignore_error(restored.error(), "a destructor has no one to report to");
}

Result<void> TerminalSession::restore() {
  if (!active_) return {};
  active_ = false;
  const bool ok = restore_now();
  remove_handlers();
  if (!ok) return fail("Failed to restore the terminal: {}", std::strerror(errno));
  return {};
}

}  // namespace tamso::tui
