#pragma once
// Taking a terminal over, for a full-screen program or a prompt on the current line, and always
// giving it back.

#include <string_view>

#include "support/error.h"

namespace tamso::tui {

/// What a session takes of the terminal.
enum class SessionMode {
  /// A full-screen program: raw mode, the alternate screen and bracketed paste; keys typed before
  /// the session starts are discarded.
  FullScreen,
  /// A prompt on the current line: no echo, line editing, signal keys or flow control, but "\n"
  /// still starts a new line; nothing is written to the screen, keys typed ahead are kept, and a
  /// terminal of type "dumb" will do.
  Inline,
};

/// Raw mode (and, full screen, the alternate screen and bracketed paste) on a terminal, undone by
/// restore() or the destructor, and also when the process ends on SIGINT, SIGTERM, SIGHUP, SIGQUIT,
/// a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or std::terminate: those handlers
/// restore the terminal and then let the signal or the previous handler do what it would have done.
/// A signal the process ignores stays ignored, and the terminal as it is. One session at a time per
/// process.
class TerminalSession {
 public:
  /// Switches `in_fd` to raw mode, then, full screen, enters the alternate screen on `out_fd`. Fails,
  /// naming `program`, when a descriptor is no terminal or, full screen, TERM is "dumb" (such a
  /// terminal cannot show the screens); on a failure after raw mode was switched on, the terminal is
  /// put back first.
  static Result<TerminalSession> enter(int in_fd, int out_fd, std::string_view program,
                                       SessionMode mode = SessionMode::FullScreen);

  TerminalSession(TerminalSession&& other) noexcept : active_(other.active_) { other.active_ = false; }
  TerminalSession& operator=(TerminalSession&&) = delete;
  ~TerminalSession();

  /// Full screen, shows the cursor and leaves the alternate screen; puts the saved terminal modes
  /// back, once.
  /// Reports the first step that fails; the others are still tried.
  Result<void> restore();

 private:
  TerminalSession() = default;
  bool active_ = false;
};

}  // namespace tamso::tui
