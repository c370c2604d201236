// The terminal session: refused where it cannot work, and the terminal given back on every way out,
// including signals and fatal faults in a child process.

#include "tui/tty.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "pty_fixture.h"
#include "tui/input.h"

namespace tamso::tui {
namespace {

using testing::Pty;

constexpr std::string_view kLeaveAlternateScreen = "\x1b[?1049l";

// Two refusals: pipes are no terminal at all, and a dumb terminal is one without the needed
// abilities. Each has its own message.
TEST(TerminalSession, RefusesWhatIsNoUsableTerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto piped = TerminalSession::enter(fds[0], fds[1], "tamso-init");
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message(),
            "tamso-init needs an interactive terminal: standard input and output must be a terminal");
  ::close(fds[0]);
  ::close(fds[1]);

  Pty pty;
  const char* term = std::getenv("TERM");
  // The value is copied before setenv, which may invalidate the pointer. Later term only tells
  // whether the variable was set.
  const std::string saved = term ? term : "";
  ::setenv("TERM", "dumb", 1);
  auto dumb = TerminalSession::enter(pty.slave, pty.slave, "tamso-init");
  // TERM is put back before the assertion, which would leave the test early on failure.
  term ? ::setenv("TERM", saved.c_str(), 1) : ::unsetenv("TERM");
  ASSERT_FALSE(dumb);
  EXPECT_EQ(dumb.error().message(),
            "tamso-init cannot run on a terminal of type 'dumb': it needs cursor movement and colours");
}

TEST(TerminalSession, RestoresModesAndScreen) {
  Pty pty;
  const termios before = pty.modes();
  {
    auto session = TerminalSession::enter(pty.slave, pty.slave, "tamso-init");
    ASSERT_TRUE(session) << session.error().message();
    EXPECT_FALSE(testing::same_modes(pty.modes(), before));
    // With these flags off, keys arrive one by one, are not echoed, and Ctrl-C is read as a byte
    // instead of raising a signal.
    EXPECT_EQ(pty.modes().c_lflag & (ICANON | ECHO | ISIG), 0u);
    // The explicit restore reports success. A second call must succeed too, and the session's end
    // after it must not disturb the modes.
    ASSERT_TRUE(session->restore());
    EXPECT_TRUE(session->restore());  // once only
  }
  EXPECT_TRUE(testing::same_modes(pty.modes(), before));
  const std::string out = pty.drain();
  EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(out.find(kLeaveAlternateScreen), std::string::npos);
  // The cursor must be visible again once the session is over.
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
}

// Each case dies in a forked child, so the test process survives. The parent holds both ends of
// the terminal open and can still read the modes after the child is gone.
TEST(TerminalSession, RestoresOnSignalsFaultsAndUncaughtExceptions) {
  struct Case {
    const char* name;
    void (*die)();
    int signal;
  };
  const Case cases[] = {
      {"SIGTERM", [] { ::raise(SIGTERM); }, SIGTERM},
      {"SIGINT", [] { ::raise(SIGINT); }, SIGINT},
      {"SIGHUP", [] { ::raise(SIGHUP); }, SIGHUP},
      {"SIGSEGV", [] { ::raise(SIGSEGV); }, SIGSEGV},
      {"exception escaping a background thread", [] { std::thread([] { throw std::runtime_error("boom"); }).join(); },
       SIGABRT},
  };
  for (const Case& c : cases) {
    Pty pty;
    const termios before = pty.modes();
    const pid_t child = ::fork();
    if (child == 0) {
      auto session = TerminalSession::enter(pty.slave, pty.slave, "tamso-init");
      // Status 99 means the session did not start and 98 that the child outlived its own death.
      // Both are normal exits, so the signal check below fails and prints them.
      if (!session) ::_exit(99);
      c.die();
      ::_exit(98);
    }
    // Longer than the default wait, because the child must first start and enter its session.
    const std::string out = pty.drain(300);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Restoring must not swallow the signal: the parent has to see the child die of the same one.
    // An exception that leaves a thread ends in std::terminate, which aborts.
    ASSERT_TRUE(WIFSIGNALED(status)) << c.name << " status " << status;
    EXPECT_EQ(WTERMSIG(status), c.signal) << c.name;
    EXPECT_TRUE(testing::same_modes(pty.modes(), before)) << c.name;
    EXPECT_NE(out.find(kLeaveAlternateScreen), std::string::npos) << c.name;
  }
}

TEST(TerminalSession, InlineKeepsTheScreenTheNewLinesAndTheKeysTypedAhead) {
  Pty pty;
  const termios before = pty.modes();
  // The line feed matters: in line mode the terminal reports input as readable only after a
  // complete line.
  ASSERT_EQ(::write(pty.master, "k\n", 2), 2);  // typed before the prompt shows
  pollfd line{pty.slave, POLLIN, 0};
  ASSERT_EQ(::poll(&line, 1, 2000), 1);
  // Removing the echo now lets the last check show that the session itself wrote nothing.
  pty.drain();  // the terminal's echo of it
  {
    auto session = TerminalSession::enter(pty.slave, pty.slave, "tamso-auth", SessionMode::Inline);
    ASSERT_TRUE(session) << session.error().message();
    // Inline mode reads single keys like the full-screen mode but leaves output processing on, so
    // a line feed still returns to the first column.
    const termios raw = pty.modes();
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_NE(raw.c_oflag & OPOST, 0u) << "\"\\n\" still starts a new line";
    char typed = 0;
    ASSERT_EQ(::poll(&line, 1, 2000), 1) << "the keys typed ahead are kept";
    // Changing modes in a way that discards pending input would lose this key.
    EXPECT_EQ(::read(pty.slave, &typed, 1), 1);
    EXPECT_EQ(typed, 'k');
  }
  EXPECT_TRUE(testing::same_modes(pty.modes(), before));
  EXPECT_EQ(pty.drain(), "") << "nothing is written to the screen";
}

TEST(TerminalSession, AnIgnoredSignalLeavesTheSessionAsItIs) {
  Pty pty;
  const pid_t child = ::fork();
  // The child reports through its exit status: 0 if the modes held, 1 if they changed, 99 if no
  // session began.
  if (child == 0) {
    ::signal(SIGHUP, SIG_IGN);  // as under nohup
    auto session = TerminalSession::enter(pty.slave, pty.slave, "tamso-init");
    if (!session) ::_exit(99);
    const termios raw = pty.modes();
    ::raise(SIGHUP);
    ::_exit(testing::same_modes(pty.modes(), raw) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A normal exit also proves that the session did not turn the ignored signal into a deadly one.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the terminal stayed in the session's modes";
}

TEST(InputReader, ReadsKeysResizesAndTheEnd) {
  Pty pty(80, 24);
  // Raw mode is set by hand because no session is open here; in line mode the arrow's bytes would
  // wait for a line feed.
  termios raw = pty.modes();
  ::cfmakeraw(&raw);
  ::tcsetattr(pty.slave, TCSANOW, &raw);
  auto reader = InputReader::open(pty.slave, pty.slave);
  ASSERT_TRUE(reader);
  auto idle = reader->poll(std::chrono::milliseconds(10));
  ASSERT_TRUE(idle);
  // No input within the time is a successful result holding false, not an error.
  EXPECT_FALSE(*idle);

  // Four bytes: a complete Up sequence and the start of what might be another.
  ASSERT_EQ(::write(pty.master, "\x1b[A\x1b", 4), 4);
  ASSERT_TRUE(reader->poll(std::chrono::milliseconds(500)).value());
  EXPECT_EQ(reader->read(), Event(KeyEvent::of(KeyCode::Up)));
  // The lone ESC becomes the Esc key after a short wait.
  ASSERT_TRUE(reader->poll(std::chrono::milliseconds(500)).value());
  EXPECT_EQ(reader->read(), Event(KeyEvent::of(KeyCode::Esc)));

  // The structure lists rows first, the event columns first: 79 columns by 40 rows.
  winsize ws{.ws_row = 40, .ws_col = 79, .ws_xpixel = 0, .ws_ypixel = 0};
  ::ioctl(pty.master, TIOCSWINSZ, &ws);
  ::raise(SIGWINCH);  // the test is not the terminal's foreground process
  ASSERT_TRUE(reader->poll(std::chrono::milliseconds(500)).value());
  EXPECT_EQ(reader->read(), Event(ResizeEvent{79, 40}));

  ::close(pty.master);
  // Marks the end as closed, so the destructor does not close the descriptor a second time.
  pty.master = -1;
  // Once the other side is gone the result itself is an error, unlike the plain false of an idle
  // terminal.
  EXPECT_FALSE(reader->poll(std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace tamso::tui
