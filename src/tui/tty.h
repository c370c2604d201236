#pragma once
// Taking a terminal over for a full-screen program and always giving it back.

#include <string_view>

#include "support/error.h"

namespace tamso::tui {

/// Raw mode, the alternate screen and bracketed paste on a terminal, undone by restore() or the
/// destructor, and also when the process ends on SIGINT, SIGTERM, SIGHUP, SIGQUIT, a fatal signal
/// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or std::terminate: those handlers restore the
/// terminal and then let the signal or the previous handler do what it would have done. One
/// session at a time per process.
class TerminalSession {
 public:
  /// Switches `in_fd` to raw mode, then enters the alternate screen on `out_fd`. Fails, naming
  /// `program`, when a descriptor is no terminal or TERM is "dumb" (such a terminal cannot show the
  /// screens); on a failure after raw mode was switched on, the terminal is put back first.
  static Result<TerminalSession> enter(int in_fd, int out_fd, std::string_view program);

  TerminalSession(TerminalSession&& other) noexcept : active_(other.active_) { other.active_ = false; }
  TerminalSession& operator=(TerminalSession&&) = delete;
  ~TerminalSession();

  /// Shows the cursor, leaves the alternate screen and puts the saved terminal modes back, once.
  /// Reports the first step that fails; the others are still tried.
  Result<void> restore();

 private:
  TerminalSession() = default;
  bool active_ = false;
};

}  // namespace tamso::tui
